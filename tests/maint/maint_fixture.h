// The door library's small installation with conferences and file areas of VRMAINT's own:
// conferences 0 to 3 ("Main Board", "Net.Mail", "Sysop's Den", unused), 0 to 2 active, and
// file areas 1 and 2 ("UPLOADS" in C:\FILES\UP\, "NO PATH" without a path).
#pragma once

#include <string>
#include <vector>

#include "doorlib/door_config.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::maint::testing {

// VARNOK.CFG as the built-in settings are written.
inline const std::string kDefaultConfigFile =
    "ID              = VARNOK\r\n"
    "CITY            = Unknown\r\n"
    "PHONE           = Unknown\r\n"
    "LOCAL           = \r\n"
    "WORK            = \r\n"
    "PACKER          = Z , PKZIP , ZIP , PKZIP -es ! , PKUNZIP -o !\r\n"
    "PACKER          = A , PKPAK , ARC , PKPAK -a ! , PKUNPAK -r !\r\n"
    "PACKER          = L , LHA , LZH , LHA a -m ! , LHA e -m !\r\n"
    "PACKER          = J , ARJ , ARJ , ARJ a ! , ARJ e -y !\r\n"
    "BULLETINS       = Y\r\n"
    "NEWS            = Y\r\n"
    "FILES           = Y\r\n"
    "DETAILDL        = N\r\n"
    "CHECKDUPES      = Y\r\n"
    "PROPELLER       = 1\r\n"
    "PRESCANAREA     = 0\r\n"
    "SAVEPACKET      = 0\r\n"
    "MAXBAUD         = 0,1000,200\r\n"
    "MAXBAUD         = 300,100,100\r\n"
    "MAXBAUD         = 1200,200,100\r\n"
    "MAXBAUD         = 2400,400,200\r\n"
    "MAXBAUD         = 4800,800,200\r\n"
    "MAXBAUD         = 9600,1000,200\r\n"
    "MAXBAUD         = 14400,1000,200\r\n"
    "MAXBAUD         = 19200,1000,200\r\n"
    "MAXBAUD         = 38400,1000,200\r\n"
    "MAXBAUD         = 57600,1000,200\r\n";

// Tests in this directory rely on the exact names, numbers and paths set here: short names,
// bulletin paths and the messages about file areas are all derived from them.
class MaintInstallation : public doorlib::testing::Installation {
protected:
    void SetUp() override {
        // Must come first, as the code below changes config_ and writes into the installation's
        // directories.
        Installation::SetUp();
        const std::vector<std::string> names = {"Main Board", "Net.Mail", "Sysop's Den", ""};
        std::vector<config::ConfDescRecord> conferences;
        for (std::uint16_t n = 0; n < names.size(); ++n) {
            conferences.push_back(config::DefaultConfDescRecord('C', n));
            conferences.back().name = names[n];
            // Each conference has a directory of its own, so a path shows which one it came from:
            // conference 2 gives C:\BBS\BULL2\.
            conferences.back().bulletin_path = "C:\\BBS\\BULL" + std::to_string(n) + "\\";
            // The conference without a name keeps its record but stays inactive, which leaves 0 to
            // 2 active out of four.
            if (!names[n].empty()) config_.active_conferences.Set(n);
        }
        WriteRecords("BBS/CONFDESC.DAT", conferences);
        std::vector<config::FileAreaRecord> areas(2);
        areas[0].name = "UPLOADS";
        areas[0].path = "C:\\FILES\\UP\\";
        // The path stays empty on purpose: the area has a valid number but cannot be used for
        // PRESCANAREA.
        areas[1].name = "NO PATH";
        WriteRecords("BBS/FILEAREA.DAT", areas);
        // The counts have to agree with the number of records written to the two files.
        config_.conference_count = static_cast<std::uint16_t>(names.size());
        config_.file_area_count = 2;
        // Follows the last change to config_, since a later one would not reach the disk.
        WriteConfig();
        // The record is global and would otherwise carry the settings of the previous test over.
        doorlib::DoorConfig = doorlib::DefaultDoorConfig();
        doorlib::InitDoorConfigUnit();
    }
};

}  // namespace ormb::maint::testing
