/*
 * Checks the engine's error numbers against a fixed table of message texts and error classes. Each
 * row runs as its own test: the text is looked up from the number passed in, while the class is
 * worked out from the global IsamError, which the test has to set first. Because that variable
 * outlives a test, the fixture clears it after each row. A separate test covers the cleared state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "isam/isam.h"

namespace ormb::isam {
namespace {

// One expected row: a number, the exact text IsamErrorText gives for it, and the class
// IsamErrorClass gives while that number is in IsamError. An empty text means that the number has
// no message; it still has a class.
struct ErrorCase {
    std::uint16_t number;
    const char* text;
    // Runs from 1 to 4 in the table; 0 stands for no error and is tested on its own below.
    std::uint16_t error_class;
};

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {
protected:
    // The test body writes IsamError by hand, so without this a number such as 10460 would stay
    // set for whatever test runs next in the same process.
    void TearDown() override { ClearIsamError(); }
};

TEST_P(ErrorTable, TextAndClass) {
    const ErrorCase& c = GetParam();
    // The texts are compared by content, so a message reworded in the engine, even by one
    // character, fails here until its row is changed too.
    EXPECT_EQ(IsamErrorText(c.number), c.text);
    // IsamErrorClass takes no argument and reads the current error, so the number must be stored
    // before the call. IsamOK is not set along with it: the class is expected to follow from the
    // number.
    IsamError = c.number;
    EXPECT_EQ(IsamErrorClass(), c.error_class);
}

// Text and class vary separately: 10355 and 10330 differ in text but share class 2, while 10110
// has class 2 between neighbours of class 4. The rows from 10200 to 10299 are all class 1, also
// where there is no text: 10201 and 10299 give an empty text and class 1, but 9907 and 10304 give
// an empty text and class 4. A number without a message is therefore still sorted into a class.
INSTANTIATE_TEST_SUITE_P(Numbers, ErrorTable, ::testing::Values(
    ErrorCase{9900, "Invalid path name", 1},
    ErrorCase{9901, "Too many open files", 4},
    ErrorCase{9902, "Current directory is full", 4},
    ErrorCase{9903, "File not found", 1},
    ErrorCase{9904, "Invalid handle", 4},
    ErrorCase{9905, "Read request exceeds 64K bytes", 4},
    ErrorCase{9906, "Write request exceeds 64K bytes", 4},
    ErrorCase{9908, "Invalid access code", 4},
    ErrorCase{10000, "Page buffer is smaller than MaxHeight", 4},
    ErrorCase{10001, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10002, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10003, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10004, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10005, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10006, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10007, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10008, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10009, "Serious I/O error occurred while in save mode", 3},
    ErrorCase{10010, "File defect, that can be corrected by rebuild", 4},
    ErrorCase{10020, "Record length less than 22 or more than 2147483647 bytes", 4},
    ErrorCase{10030, "Insufficient memory for Fileblock descriptor", 4},
    ErrorCase{10040, "Insufficient memory for Fileblock descriptor", 4},
    ErrorCase{10050, "Invalid number of keys specified", 4},
    ErrorCase{10055, "Key too long", 4},
    ErrorCase{10060, "Too many keys, or file read error", 4},
    ErrorCase{10070, "File read error", 4},
    ErrorCase{10075, "File write error", 4},
    ErrorCase{10080, "Fileblock not open", 4},
    ErrorCase{10090, "Insufficient memory to allocate Fileblock", 4},
    ErrorCase{10100, "Insufficient memory to allocate Fileblock", 4},
    ErrorCase{10110, "Drive not ready", 2},
    ErrorCase{10120, "PageSize incompatible with Fileblock", 4},
    ErrorCase{10121, "MaxKeyLen too small", 4},
    ErrorCase{10125, "Key too long", 4},
    ErrorCase{10130, "Record 0 must not be accessed", 4},
    ErrorCase{10135, "Record 0 must not be accessed", 4},
    ErrorCase{10140, "Access not possible, undefined error", 4},
    ErrorCase{10150, "Too less handles for flush in net", 4},
    ErrorCase{10160, "Fileblock not correctly closed", 4},
    ErrorCase{10164, "Invalid key number", 4},
    ErrorCase{10170, "Consistency of fileblock endangered", 4},
    ErrorCase{10180, "Attempt to repair Fileblock failed", 4},
    ErrorCase{10190, "Extend handle function requires DOS 3.3 or later", 4},
    ErrorCase{10191, "Insufficient memory for new file handle table", 4},
    ErrorCase{10192, "Unable to initialize new file handle table", 4},
    ErrorCase{10200, "No matching key found", 1},
    ErrorCase{10205, "Data record is currently locked", 1},
    ErrorCase{10210, "No key found and no larger keys available", 1},
    ErrorCase{10220, "Key to delete was not found", 1},
    ErrorCase{10230, "Cannot add duplicate key", 1},
    ErrorCase{10240, "No larger key found", 1},
    ErrorCase{10245, "No smaller key found", 1},
    ErrorCase{10250, "No larger key found", 1},
    ErrorCase{10255, "Sequential access not allowed", 1},
    ErrorCase{10260, "No smaller key found", 1},
    ErrorCase{10265, "Sequential access not allowed", 1},
    ErrorCase{10270, "No matching key and record number found", 1},
    ErrorCase{10280, "Index empty", 1},
    ErrorCase{10285, "Index empty", 1},
    ErrorCase{10303, "Out of workstation numbers", 4},
    ErrorCase{10305, "No access to log file", 2},
    ErrorCase{10310, "Network initialization error", 4},
    ErrorCase{10315, "Network exit error", 4},
    ErrorCase{10322, "Close of fileblock not possible because of a not removeable lock", 4},
    ErrorCase{10323, "Close of fileblock not possible because of a not removeable lock", 4},
    ErrorCase{10330, "Fileblock lock attempt failed", 2},
    ErrorCase{10332, "Fileblock readlock attempt failed", 2},
    ErrorCase{10335, "Record lock attempt failed", 2},
    ErrorCase{10337, "Record lock attempt failed because of insufficiant memory", 4},
    ErrorCase{10340, "Fileblock unlock attempt failed", 4},
    ErrorCase{10341, "Fileblock unlock attempt failed", 4},
    ErrorCase{10342, "Fileblock unlock attempt failed", 4},
    ErrorCase{10345, "Record unlock attempt failed", 4},
    ErrorCase{10355, "A lock prevents the operation", 2},
    ErrorCase{10356, "Insufficient memory to allocate Fileblock", 4},
    ErrorCase{10397, "A lock prevents the operation", 2},
    ErrorCase{10398, "Fileblock must be locked", 4},
    ErrorCase{10399, "A lock prevents the operation", 2},
    ErrorCase{10410, "Data file not found", 1},
    ErrorCase{10411, "Insufficient heap space for work buffers", 4},
    ErrorCase{10412, "Record section length exceeds 64K", 4},
    ErrorCase{10415, "Too much records", 4},
    ErrorCase{10420, "Relative position or scale invalid", 4},
    ErrorCase{10425, "Relative position or scale invalid", 4},
    ErrorCase{10430, "No repair in read only mode", 4},
    ErrorCase{10435, "Tree page greater than 16k", 4},
    ErrorCase{10440, "No creating of dialog file in read only mode", 4},
    ErrorCase{10445, "Invalid fileblock", 4},
    ErrorCase{10446, "Recursive call of B-Tree Isam", 4},
    ErrorCase{10447, "Attempt to destroy an updated buffer", 4},
    ErrorCase{10450, "Initialization already done", 4},
    ErrorCase{10455, "Initialization not yet done", 4},
    ErrorCase{10460, "Reorganization aborted", 4},
    // Numbers without a text.
    ErrorCase{10304, "", 4}, ErrorCase{9502, "", 4}, ErrorCase{1, "", 4},
    ErrorCase{10201, "", 1}, ErrorCase{10299, "", 1}, ErrorCase{9907, "", 4}));

// Clears the error itself, so the result does not depend on which test ran before. The table has
// even number 1 in class 4, so class 0 marks the cleared state and not just a low number.
TEST(ErrorClass, NoErrorIsClassZero) {
    ClearIsamError();
    EXPECT_TRUE(IsamOK);
    EXPECT_EQ(IsamError, 0);
    EXPECT_EQ(IsamErrorClass(), 0);
}

}  // namespace
}  // namespace ormb::isam
