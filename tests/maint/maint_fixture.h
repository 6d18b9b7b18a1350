// The door library's small installation with conferences and file areas of VRMAINT's own:
// conferences 0 to 3 ("Main Board", "Net.Mail", "Sysop's Den", unused), 0 to 2 active, and
// file areas 1 and 2 ("UPLOADS" in C:\FILES\UP\, "NO PATH" without a path).
#pragma once

#include <string>
#include <vector>

#include "maint/door_config.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::maint::testing {

class MaintInstallation : public doorlib::testing::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        const std::vector<std::string> names = {"Main Board", "Net.Mail", "Sysop's Den", ""};
        std::vector<config::ConfDescRecord> conferences;
        for (std::uint16_t n = 0; n < names.size(); ++n) {
            conferences.push_back(config::DefaultConfDescRecord('C', n));
            conferences.back().name = names[n];
            conferences.back().bulletin_path = "C:\\BBS\\BULL" + std::to_string(n) + "\\";
            if (!names[n].empty()) config_.active_conferences.Set(n);
        }
        WriteRecords("BBS/CONFDESC.DAT", conferences);
        std::vector<config::FileAreaRecord> areas(2);
        areas[0].name = "UPLOADS";
        areas[0].path = "C:\\FILES\\UP\\";
        areas[1].name = "NO PATH";
        WriteRecords("BBS/FILEAREA.DAT", areas);
        config_.conference_count = static_cast<std::uint16_t>(names.size());
        config_.file_area_count = 2;
        WriteConfig();
        DoorConfig = DefaultDoorConfig();
        InitDoorConfigUnit();
    }
};

}  // namespace ormb::maint::testing
