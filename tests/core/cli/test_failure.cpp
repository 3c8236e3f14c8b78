// The failure value that steps prefix on the way up, and the adapter that
// makes one of the library's -1 and errno.
#include "failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace
{

struct PrefixCase {
    const char *name;
    Failure failure;
    bool failed;
    std::string text;
    int error;
};

void PrintTo(const PrefixCase &c, std::ostream *os)
{
    *os << c.name;
}

class FailurePrefix : public ::testing::TestWithParam<PrefixCase>
{
};

TEST_P(FailurePrefix, SaysTheOuterStepFirst)
{
    const PrefixCase &c = GetParam();
    EXPECT_EQ(bool(c.failure), c.failed);
    EXPECT_EQ(c.failure.text(), c.text);
    EXPECT_EQ(c.failure.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FailurePrefix,
    ::testing::Values(
        PrefixCase{"Success", Failure(), false, "", 0},
        // A step that succeeded has nothing for its caller to prefix.
        PrefixCase{"SuccessStaysOneWhenPrefixed", Failure().prefixed("header"), false, "", 0},
        PrefixCase{"ErrnoKeepsItsNumber", Failure::ofErrno(EIO), true, "Input/output error", EIO},
        // The library's own codes are negated: the text is the code's.
        PrefixCase{"NegatedCode", Failure::ofErrno(-ENODEV), true, "No such device", -ENODEV},
        PrefixCase{"InnerStepThenOuter",
                   Failure::ofFileErrno(ENOENT)
                       .prefixed("cannot read it")
                       .prefixed("the file was refused"),
                   true, "the file was refused: cannot read it: No such file or directory", ENOENT},
        PrefixCase{"FileErrnoEinvalIsNoRegularFile", Failure::ofFileErrno(EINVAL), true,
                   "not a regular file", EINVAL},
        PrefixCase{"TextHasNoNumber",
                   Failure::ofText("its CRC check failed").prefixed("the file was refused"), true,
                   "the file was refused: its CRC check failed", 0},
        // errno 0 after a failed call is still a failure, not a success.
        PrefixCase{"ErrnoZeroIsStillAFailure", Failure::ofErrno(0), true, "Success", 0}),
    [](const ::testing::TestParamInfo<PrefixCase> &info) { return info.param.name; });

TEST(Failure, PrefixedCopyLeavesTheOriginal)
{
    const Failure inner = Failure::ofErrno(EIO);
    const Failure outer = inner.prefixed("chunk 3 of 16");
    EXPECT_EQ(inner.text(), "Input/output error");
    EXPECT_EQ(outer.text(), "chunk 3 of 16: Input/output error");
}

TEST(Failure, LibraryResultReadsErrnoOnlyOnFailure)
{
    errno = EIO; // left from an earlier call: a success says nothing of it
    EXPECT_FALSE(libraryFailure(0));
    errno = -ENODEV;
    const Failure missing = libraryFailure(-1);
    EXPECT_TRUE(missing);
    EXPECT_EQ(missing.error(), -ENODEV);
    EXPECT_EQ(missing.text(), "No such device");
}

TEST(Failure, ReportSaysItAsKelsetsLineAndASuccessNothing)
{
    testing::internal::CaptureStderr();
    reportFailure(Failure());
    reportFailure(Failure::ofErrno(EIO).prefixed("RESTORE_DEFAULTS failed"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kelset: RESTORE_DEFAULTS failed: Input/output error\n");
}

} // namespace
