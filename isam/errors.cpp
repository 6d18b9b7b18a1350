// Error texts (English, the only language the engine has) and classes.
#include <algorithm>
#include <array>

#include "isam/isam.h"

namespace ormb::isam {
namespace {

// Numbers first..last share one text.
struct ErrorText {
    // Both bounds are inclusive; an entry for a single number repeats it in both.
    std::uint16_t first;
    std::uint16_t last;
    const char* text;
};

// The lookup takes the first entry that matches, so ranges must not overlap, or the later entry
// would never be found. Numbers that share a text but have others between them need entries of
// their own: 10240 and 10250 read the same, yet 10245 lies between them with another text. The
// array takes its length from the list, so an entry can be added without changing a count.
constexpr std::array kTexts = std::to_array<ErrorText>({
    {9900, 9900, "Invalid path name"},
    {9901, 9901, "Too many open files"},
    {9902, 9902, "Current directory is full"},
    {9903, 9903, "File not found"},
    {9904, 9904, "Invalid handle"},
    {9905, 9905, "Read request exceeds 64K bytes"},
    {9906, 9906, "Write request exceeds 64K bytes"},
    {9908, 9908, "Invalid access code"},
    {10000, 10000, "Page buffer is smaller than MaxHeight"},
    {10001, 10009, "Serious I/O error occurred while in save mode"},
    {10010, 10010, "File defect, that can be corrected by rebuild"},
    {10020, 10020, "Record length less than 22 or more than 2147483647 bytes"},
    {10030, 10030, "Insufficient memory for Fileblock descriptor"},
    {10040, 10040, "Insufficient memory for Fileblock descriptor"},
    {10050, 10050, "Invalid number of keys specified"},
    {10055, 10055, "Key too long"},
    {10060, 10060, "Too many keys, or file read error"},
    {10070, 10070, "File read error"},
    {10075, 10075, "File write error"},
    {10080, 10080, "Fileblock not open"},
    {10090, 10090, "Insufficient memory to allocate Fileblock"},
    {10100, 10100, "Insufficient memory to allocate Fileblock"},
    {10110, 10110, "Drive not ready"},
    {10120, 10120, "PageSize incompatible with Fileblock"},
    {10121, 10121, "MaxKeyLen too small"},
    {10125, 10125, "Key too long"},
    {10130, 10130, "Record 0 must not be accessed"},
    {10135, 10135, "Record 0 must not be accessed"},
    {10140, 10140, "Access not possible, undefined error"},
    {10150, 10150, "Too less handles for flush in net"},
    {10160, 10160, "Fileblock not correctly closed"},
    {10164, 10164, "Invalid key number"},
    {10170, 10170, "Consistency of fileblock endangered"},
    {10180, 10180, "Attempt to repair Fileblock failed"},
    {10190, 10190, "Extend handle function requires DOS 3.3 or later"},
    {10191, 10191, "Insufficient memory for new file handle table"},
    {10192, 10192, "Unable to initialize new file handle table"},
    {10200, 10200, "No matching key found"},
    {10205, 10205, "Data record is currently locked"},
    {10210, 10210, "No key found and no larger keys available"},
    {10220, 10220, "Key to delete was not found"},
    {10230, 10230, "Cannot add duplicate key"},
    {10240, 10240, "No larger key found"},
    {10245, 10245, "No smaller key found"},
    {10250, 10250, "No larger key found"},
    {10255, 10255, "Sequential access not allowed"},
    {10260, 10260, "No smaller key found"},
    {10265, 10265, "Sequential access not allowed"},
    {10270, 10270, "No matching key and record number found"},
    {10280, 10280, "Index empty"},
    {10285, 10285, "Index empty"},
    {10303, 10303, "Out of workstation numbers"},
    {10305, 10305, "No access to log file"},
    {10310, 10310, "Network initialization error"},
    {10315, 10315, "Network exit error"},
    {10322, 10322, "Close of fileblock not possible because of a not removeable lock"},
    {10323, 10323, "Close of fileblock not possible because of a not removeable lock"},
    {10330, 10330, "Fileblock lock attempt failed"},
    {10332, 10332, "Fileblock readlock attempt failed"},
    {10335, 10335, "Record lock attempt failed"},
    {10337, 10337, "Record lock attempt failed because of insufficiant memory"},
    {10340, 10342, "Fileblock unlock attempt failed"},
    {10345, 10345, "Record unlock attempt failed"},
    {10355, 10355, "A lock prevents the operation"},
    {10356, 10356, "Insufficient memory to allocate Fileblock"},
    {10397, 10397, "A lock prevents the operation"},
    {10398, 10398, "Fileblock must be locked"},
    {10399, 10399, "A lock prevents the operation"},
    {10410, 10410, "Data file not found"},
    {10411, 10411, "Insufficient heap space for work buffers"},
    {10412, 10412, "Record section length exceeds 64K"},
    {10415, 10415, "Too much records"},
    {10420, 10420, "Relative position or scale invalid"},
    {10425, 10425, "Relative position or scale invalid"},
    {10430, 10430, "No repair in read only mode"},
    {10435, 10435, "Tree page greater than 16k"},
    {10440, 10440, "No creating of dialog file in read only mode"},
    {10445, 10445, "Invalid fileblock"},
    {10446, 10446, "Recursive call of B-Tree Isam"},
    {10447, 10447, "Attempt to destroy an updated buffer"},
    {10450, 10450, "Initialization already done"},
    {10455, 10455, "Initialization not yet done"},
    {10460, 10460, "Reorganization aborted"},
});

bool In(std::uint16_t n, std::uint16_t first, std::uint16_t last) { return n >= first && n <= last; }

}  // namespace

// Works on the number it is given and leaves IsamError alone, so it can also be asked about an
// error saved earlier.
std::string IsamErrorText(std::uint16_t number) {
    auto it = std::find_if(kTexts.begin(), kTexts.end(),
                           [number](const ErrorText& t) { return In(number, t.first, t.last); });
    // A number outside the table, 0 included, gives an empty string: 9907 falls between the
    // entries for 9906 and 9908 and matches neither, while 10005 falls within 10001 to 10009 and
    // gets the save mode text.
    return it == kTexts.end() ? std::string() : std::string(it->text);
}

// Sorts the current error into a class: 0 for none, 1 for a bad path, a missing file or an outcome
// of key and record access, 2 for a drive, log file or lock that stands in the way, 3 for an I/O
// error in save mode, 4 for the rest. It reads IsamError itself, so call it before the next engine
// routine, which starts by clearing the result. The classes share no numbers, so the order of the
// tests does not affect the answer.
std::uint16_t IsamErrorClass() {
    const std::uint16_t n = IsamError;
    if (n == 0) return 0;
    // The range takes in numbers that have no text as well: 10230, a duplicate key, and 10299,
    // which is not in the table, both give 1.
    if (n == 9900 || n == 9903 || In(n, 10200, 10299) || n == 10410) return 1;
    switch (n) {
    // These are picked one by one because their neighbours belong elsewhere: 10398, a block that
    // must be locked first, sits between 10397 and 10399 but ends in class 4, as do the failed
    // unlocks 10340 to 10345.
    case 10110: case 10305: case 10330: case 10332: case 10335: case 10355: case 10397:
    case 10399:
        return 2;
    default:
        break;
    }
    // The bounds are exact: 10000, a page buffer that is too small, and 10010, a defect that a
    // rebuild can correct, both fall through to 4.
    if (In(n, 10001, 10009)) return 3;
    // A new error number lands here until it is added to one of the tests above.
    return 4;
}

}  // namespace ormb::isam
