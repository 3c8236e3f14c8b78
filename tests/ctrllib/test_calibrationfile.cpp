// The fixed-point texts and the calibration file: its exact text, where it
// goes for each family, reading it back and moving it away.
#include "fakecommands.h"
#include "filefaults.h"
#include "kelctrl.h"
#include "scratchroot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

// A stand-in tree with both driver modules, so every family can be selected.
struct FamilyRoot : ScratchRoot {
    FamilyRoot()
    {
        std::filesystem::create_directories(path("/sys/module/klv100_common"));
        std::filesystem::create_directories(path("/sys/module/klv_mt_common"));
    }
    ~FamilyRoot() { select_device_family(FAMILY_100); }
};

const float kSample[6] = {1.5f, -0.25f, 12.75f, 0.001f, 0.99999f, -4095.5f};

const char *const kSampleText =
    "# Lines beginning with '#' are treated as comments\n"
    "# Lines beginning with '!' contain raw data  used by the init.d system at bootup\n"
    "#x_for_x_grad, y_for_x_grad, x_intr, x_for_y_grad, y_for_y_grad,y_intr\n"
    "1.500000,-0.250000,12.750000,0.001000,0.999990,-4095.500000\n"
    "! echo \"00006000\" > /sys/module/klv_mt_common/settings/cal_xx\n"
    "! echo \"fffff000\" > /sys/module/klv_mt_common/settings/cal_yx\n"
    "! echo \"00033000\" > /sys/module/klv_mt_common/settings/cal_xi\n"
    "! echo \"00000010\" > /sys/module/klv_mt_common/settings/cal_xy\n"
    "! echo \"00003fff\" > /sys/module/klv_mt_common/settings/cal_yy\n"
    "! echo \"fc002000\" > /sys/module/klv_mt_common/settings/cal_yi\n"
    "! echo \"01\" > /sys/module/klv_mt_common/settings/cal_kernel\n";

int writeSample(const std::string &path)
{
    return write_calibration_file(path.c_str(), kSample[0], kSample[1], kSample[2], kSample[3],
                                  kSample[4], kSample[5]);
}

} // namespace

TEST(CalibrationFile, FixedPointTexts)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        const char *text;
    } cases[] = {
        {1.0f, "00004000"},          {-1.0f, "ffffc000"},          {0.99999f, "00003fff"},
        {-0.99999f, "ffffc001"},     {0.0f, "00000000"},           {2.5f, "0000a000"},
        {1e-5f, "00000000"},         {131071.984375f, "7fffff00"}, {-131071.984375f, "80000100"},
        {131072.0f, "000Err0r"},     {-131072.0f, "000Err0r"},     {inf, "000Err0r"},
        {std::nanf(""), "000Err0r"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_STREQ(format_cal_coefficient(&c.v), c.text);
    }
    EXPECT_STREQ(format_cal_coefficient(nullptr), "000Err0r");
}

TEST(CalibrationFile, ExactText)
{
    ScratchRoot root;
    std::string path = root.path("/etc/cal.conf");
    ASSERT_EQ(writeSample(path), 0);
    EXPECT_EQ(ScratchRoot::read(path), kSampleText);

    // Rewriting truncates: the identity leaves no tail of the longer text.
    ASSERT_EQ(write_calibration_file(path.c_str(), 1, 0, 0, 0, 1, 0), 0);
    std::string expected = kSampleText;
    expected.erase(expected.find("1.5"), expected.find("\n! echo") - expected.find("1.5"));
    expected.insert(expected.find("\n! echo"),
                    "1.000000,0.000000,0.000000,0.000000,1.000000,0.000000");
    for (const char *v : {"00006000", "fffff000", "00033000", "00000010", "00003fff", "fc002000"})
        expected.replace(expected.find(v), 8, "00000000");
    expected.replace(expected.find("00000000"), 8, "00004000");                          // cal_xx
    expected.replace(expected.find("00000000", expected.find("cal_xy")), 8, "00004000"); // cal_yy
    EXPECT_EQ(ScratchRoot::read(path), expected);
}

TEST(CalibrationFile, FailuresWriteNothing)
{
    ScratchRoot root;
    FakeMachine m;
    m.root = true;
    // A coefficient the driver cannot take: no file at all.
    std::string path = root.path("/etc/cal.conf");
    errno = 0;
    EXPECT_EQ(write_calibration_file(path.c_str(), 1, 0, 131072.0f, 0, 1, 0), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_FALSE(std::filesystem::exists(path));
    // A missing directory is not a rights problem: no fallback, no command.
    EXPECT_EQ(writeSample(root.path("/nodir/cal.conf")), -1);
    EXPECT_EQ(errno, ENOENT);
    // A failed write is a failure, not a half-written success.
    {
        FileSizeLimit limit(100);
        EXPECT_EQ(writeSample(path), -1);
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_TRUE(m.commands.empty());
    EXPECT_TRUE(root.list("/etc").empty()); // nothing half-written left beside
}

// The file is replaced whole, by a new one renamed over it: with the old
// one's mode and owner, and a write that fails leaves the old one byte for
// byte, with nothing beside it.
TEST(CalibrationFile, ReplacedWholeOrNotAtAll)
{
    if (geteuid() != 0) GTEST_SKIP() << "giving the old file another owner needs root";
    ScratchRoot root;
    FakeMachine m;
    m.root = true;
    const std::string path = root.path("/etc/cal.conf");
    const std::string old = "# old\n1,0,0,0,1,0\n! echo \"01\" > x\n";
    ScratchRoot::write(path, old);
    ASSERT_EQ(chown(path.c_str(), 65534, 65533), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    {
        FileSizeLimit limit(100);
        errno = 0;
        EXPECT_EQ(writeSample(path), -1);
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(ScratchRoot::read(path), old);
    EXPECT_EQ(root.list("/etc"), std::vector<std::string>{"cal.conf"});

    ASSERT_EQ(writeSample(path), 0);
    EXPECT_EQ(ScratchRoot::read(path), kSampleText);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file, never the old one rewritten
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65533u);
    EXPECT_EQ(root.list("/etc"), std::vector<std::string>{"cal.conf"});

    // Through a link, the file it names is replaced and the link stays.
    const std::string link = root.path("/etc/link.conf");
    ASSERT_EQ(symlink("cal.conf", link.c_str()), 0);
    ASSERT_EQ(write_calibration_file(link.c_str(), 1, 0, 0, 0, 1, 0), 0);
    struct stat linkSt;
    ASSERT_EQ(lstat(link.c_str(), &linkSt), 0);
    EXPECT_TRUE(S_ISLNK(linkSt.st_mode));
    EXPECT_NE(ScratchRoot::read(path).find("\n1.000000,0.000000,"), std::string::npos);
    EXPECT_EQ(root.list("/etc").size(), 2u);
    EXPECT_TRUE(m.commands.empty());
}

// A FIFO in the file's place held the write in open() with the calibration
// off; what is no regular file is refused at once and left as it is, and
// no command is run to move a file there.
TEST(CalibrationFile, WhatIsNoRegularFileIsRefusedAtOnce)
{
    ScratchRoot root;
    FakeMachine m;
    const std::string fifo = root.path("/etc/fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = root.path("/etc/dir.conf");
    std::filesystem::create_directories(dir);
    const struct {
        std::string path;
        int err;
    } cases[] = {{fifo, EINVAL}, {"/dev/null", EINVAL}, {"/dev/full", EINVAL}, {dir, EISDIR}};
    m.root = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        FifoUnblocker unblock(fifo);
        errno = 0;
        EXPECT_EQ(writeSample(c.path), -1);
        EXPECT_EQ(errno, c.err);
        EXPECT_FALSE(unblock.released()) << "the write waited for a reader";
    }
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(m.commands.empty());
}

TEST(CalibrationFile, FamilyPaths)
{
    FamilyRoot root;
    const struct {
        unsigned family;
        const char *path;
    } cases[] = {{100, "/etc/klv100_calibration.conf"},
                 {200, "/etc/klv200_calibration.conf"},
                 {300, "/etc/klv300_calibration.conf"},
                 {0, "/etc/klv_cal.conf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        ASSERT_EQ(select_device_family(c.family), 0);
        EXPECT_STREQ(calibration_file_path(), c.path);
        ASSERT_EQ(save_calibration_file(kSample[0], kSample[1], kSample[2], kSample[3], kSample[4],
                                        kSample[5]),
                  0);
        EXPECT_EQ(ScratchRoot::read(root.path(c.path)), kSampleText);
    }
}

TEST(CalibrationFile, ReadBack)
{
    ScratchRoot root;
    std::string path = root.path("/etc/cal.conf");
    ASSERT_EQ(writeSample(path), 0);
    float out[6];
    ASSERT_EQ(read_calibration_file(path.c_str(), out), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(out[i], kSample[i], 5e-7 + std::fabs(kSample[i]) * 1e-6) << i;

    // A comment longer than a line may be: its tail is still the comment.
    const std::string longComment = "#" + std::string(600, ' ') + "9,0,0,0,9,0\n";
    // 511 characters are a line; a data line past that is no valid one.
    const std::string longest = "4,0,0,0,4," + std::string(500, ' ') + "0\n";
    const std::string tooLong = "5,0,0,0,5," + std::string(600, ' ') + "0\n";
    const struct {
        const char *what;
        std::string text;
        int result;
        float first;
    } cases[] = {
        {"five numbers, then six", "# c\n1,2,3,4,5\n7,8,9,10,11,12\n", 0, 7},
        {"comment that looks like data", "#1,2,3,4,5,6\n2,0,0,0,2,0\n", 0, 2},
        {"only ! lines", "! echo \"00004000\" > x\n", -1, 0},
        {"no data", "# only comments\n\n", -1, 0},
        {"blank-prefixed", "  3,0,0,0,3,0\n", 0, 3},
        {"over-long comment", longComment, -1, 0},
        {"over-long comment, then data", longComment + "6,0,0,0,6,0\n", 0, 6},
        {"511 characters", longest, 0, 4},
        {"past 511 characters", tooLong, -1, 0},
        {"nan", "nan,0,0,0,1,0\n", -1, 0},
        {"inf", "1,0,inf,0,1,0\n", -1, 0},
        {"beyond a float", "1,0,0,0,1e300,0\n", -1, 0},
        {"non-finite, then valid", "1,-inf,0,0,1,0\n8,0,0,0,8,0\n", 0, 8},
        {"last line without line feed", "# c\n2.5,0,0,0,1,0", 0, 2.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchRoot::write(path, c.text);
        float v[6] = {};
        EXPECT_EQ(read_calibration_file(path.c_str(), v), c.result);
        if (c.result == 0) {
            EXPECT_EQ(v[0], c.first);
        }
    }
    EXPECT_EQ(read_calibration_file(root.path("/etc/missing").c_str(), out), -1);
    errno = 0;
    EXPECT_EQ(read_calibration_file(path.c_str(), nullptr), -1);
    EXPECT_EQ(errno, -22);
}

TEST(CalibrationFile, MtFileFollowsTheFamily)
{
    FamilyRoot root;
    ScratchRoot::write(root.path("/etc/klv200_calibration.conf"), "2,0,0,0,2,0\n");
    ScratchRoot::write(root.path("/etc/klv300_calibration.conf"), "3,0,0,0,3,0\n");
    for (auto [family, expected] : {std::pair{300u, 3.0f}, {200u, 2.0f}, {100u, 2.0f}}) {
        ASSERT_EQ(select_device_family(family), 0);
        float v[6];
        ASSERT_EQ(read_mt_calibration_file(v), 0);
        EXPECT_EQ(v[0], expected) << family;
    }
}

TEST(CalibrationFile, Delete)
{
    FamilyRoot root;
    ASSERT_EQ(select_device_family(200), 0);
    const std::string file = root.path("/etc/klv200_calibration.conf");
    const std::string old = root.path("/etc/klv200_calibration.conf.old");
    {
        FakeMachine m;
        m.root = true;
        EXPECT_EQ(delete_calibration_file(), 0); // nothing there: no command
        EXPECT_TRUE(m.commands.empty());
    }
    {
        // As root: a bare mv, really run.
        FakeMachine m;
        m.root = true;
        m.runOthers = true;
        ScratchRoot::write(file, "cal\n");
        EXPECT_EQ(delete_calibration_file(), 0);
        EXPECT_EQ(m.actions(), std::vector<std::string>{"mv -f -T -- " + file + " " + old});
        EXPECT_EQ(m.flags.back(), 0u); // output left alone
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(ScratchRoot::read(old), "cal\n");
    }
    {
        FakeMachine m;
        m.xServer = false;
        ScratchRoot::write(file, "cal\n");
        m.otherStatus = 1;
        errno = 0;
        EXPECT_EQ(delete_calibration_file(), -1);
        EXPECT_EQ(errno, EPERM); // refused, never a failure with errno 0
        EXPECT_EQ(m.actions(), std::vector<std::string>{"sudo mv -f -T -- " + file + " " + old});
    }
    {
        // Nothing in /tmp is used, whatever another user put there.
        FakeMachine m;
        m.root = true;
        m.runOthers = true;
        std::filesystem::create_directories(root.path("/tmp/klv_calib.conf.old"));
        ScratchRoot::write(file, "cal 2\n");
        EXPECT_EQ(delete_calibration_file(), 0);
        EXPECT_EQ(ScratchRoot::read(old), "cal 2\n");
        // A directory in the place itself fails plainly, running nothing.
        std::filesystem::remove(old);
        std::filesystem::create_directories(old);
        ScratchRoot::write(file, "cal 3\n");
        m.commands.clear();
        errno = 0;
        EXPECT_EQ(delete_calibration_file(), -1);
        EXPECT_EQ(errno, EISDIR);
        EXPECT_TRUE(m.actions().empty());
        EXPECT_EQ(ScratchRoot::read(file), "cal 3\n");
    }
    {
        FakeMachine m; // no front-end
        EXPECT_EQ(delete_calibration_file(), -1);
        EXPECT_TRUE(m.actions().empty());
    }
}
