// The MT raw-image hand-over: the test registers its own buffer through the
// library, and klvsim writes each image into it before the request returns.
#include "accesslog.h"
#include "emulation.h"
#include "kelctrl.h"
#include "simstart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace rectest;

namespace
{

// Sized for the 160 x 96 image of family 300; a family 200 image of 80 x 48 uses only the first
// 3840 bytes.
constexpr size_t kImageBytes = 15360; // 160 x 96, the view's buffer
// Bytes behind the image that tests fill with a marker value and then check, so that any write
// past the image shows up.
constexpr size_t kGuard = 1024;

// The view's buffer with a guard zone behind it.
struct Buffer {
    u8 bytes[kImageBytes + kGuard];
    void fill(u8 v) { memset(bytes, v, sizeof bytes); }
    // Counts the bytes in the half-open range [from, to) that differ from v. After fill(0),
    // countNot(0, 0, n) == n means every one of the n cells was written, because a written cell is
    // never 0 (the baseline is 16).
    size_t countNot(u8 v, size_t from, size_t to) const
    {
        size_t n = 0;
        for (size_t i = from; i < to; ++i)
            n += bytes[i] != v;
        return n;
    }
};

// The simulator's raw-image status text; the tests search it for the image count, the last request
// number and the test-mode owner.
std::string status(SimMount &sim, int family)
{
    return sim.rawImage(family);
}

class RawImage : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        family_ = GetParam();
        sim_ = startSim(family_);
        // A flat sensor at level 16 with no noise, so every untouched cell reads exactly 16.
        sim_->sensor(family_, 16, 0);
        // Family 300 gives 160 x 96 = 15360 cells and family 200 gives 80 x 48 = 3840, so both fit
        // in kImageBytes.
        cols_ = family_ == 300 ? 160 : 80;
        rows_ = family_ == 300 ? 96 : 48;
        // The buffer sits on the heap at one fixed address for the whole test, and it is that
        // address that gets registered.
        buf_ = std::make_unique<Buffer>();
        buf_->fill(0);
    }
    void TearDown() override
    {
        set_raw_test_mode(false);
        sim_.reset();
    }

    int family_ = 0;
    size_t cols_ = 0, rows_ = 0;
    std::unique_ptr<SimMount> sim_;
    std::unique_ptr<Buffer> buf_;
};

TEST_P(RawImage, EachRequestWritesOneImageInPlace)
{
    SKIP_UNLESS_FOREIGN_WRITES_REACH_US();
    ASSERT_EQ(set_raw_data_buffer(buf_->bytes), 0);
    ASSERT_EQ(set_raw_test_mode(true), 0);
    // A touch in the middle of column cols/2, row rows/4.
    sim_->touch(family_, 2048, 1024, 128);
    ASSERT_EQ(set_raw_data_next(0), 0);

    size_t n = cols_ * rows_;
    size_t c = cols_ / 2, r = rows_ / 4;
    // Cells are stored column by column. For family 300, c = 80 and r = 24, so the touched cell is
    // byte 80 * 96 + 24 = 7704. The level falls from 128 to 64 one cell away and to 32 two columns
    // away.
    EXPECT_EQ(buf_->bytes[c * rows_ + r], 16 + 128) << "cell (c, r) lies at c * rows + r";
    EXPECT_EQ(buf_->bytes[(c + 1) * rows_ + r], 16 + 64);
    EXPECT_EQ(buf_->bytes[c * rows_ + r + 1], 16 + 64);
    EXPECT_EQ(buf_->bytes[(c + 2) * rows_ + r], 16 + 32);
    EXPECT_EQ(buf_->bytes[0], 16);
    EXPECT_EQ(buf_->bytes[n - 1], 16);
    EXPECT_EQ(buf_->countNot(0, 0, n), n) << "every cell written";
    EXPECT_EQ(buf_->countNot(0, n, sizeof buf_->bytes), 0u) << "nothing past cols x rows";

    // The next frame: the touch moved; the buffer is filled again in place.
    buf_->fill(0);
    sim_->untouch(family_);
    sim_->touch(family_, 0, 0, 200);
    ASSERT_EQ(set_raw_data_next(1), 0);
    // A touch of 200 at 0,0 lands on cell 0: 16 + 200 = 216. The old touch cell is back at the
    // baseline.
    EXPECT_EQ(buf_->bytes[0], 216);
    EXPECT_EQ(buf_->bytes[c * rows_ + r], 16);
    EXPECT_EQ(buf_->countNot(0, 0, n), n);

    // Request numbers wrap from FFFF to 0000 as the view sends them.
    ASSERT_EQ(set_raw_data_next(0xFFFF), 0);
    ASSERT_EQ(set_raw_data_next(0x0000), 0);
    std::string st = status(*sim_, family_);
    EXPECT_NE(st.find("images 4 last 0000"), std::string::npos) << st;
    EXPECT_NE(st.find("mode on owner " + std::to_string(getpid())), std::string::npos) << st;
}

TEST_P(RawImage, NothingWhileTheTestModeIsOff)
{
    SKIP_UNLESS_FOREIGN_WRITES_REACH_US();
    ASSERT_EQ(set_raw_data_buffer(buf_->bytes), 0);
    // With test mode off the request fails and not one byte of the buffer or the guard changes.
    EXPECT_EQ(set_raw_data_next(0), -1);
    EXPECT_EQ(buf_->countNot(0, 0, sizeof buf_->bytes), 0u);

    ASSERT_EQ(set_raw_test_mode(true), 0);
    ASSERT_EQ(set_raw_data_next(1), 0);
    ASSERT_EQ(set_raw_test_mode(false), 0);
    buf_->fill(0);
    EXPECT_EQ(set_raw_data_next(2), -1);
    EXPECT_EQ(buf_->countNot(0, 0, sizeof buf_->bytes), 0u);
    // Only request 1, made while test mode was on, is counted.
    EXPECT_NE(status(*sim_, family_).find("images 1 "), std::string::npos);
}

TEST_P(RawImage, WrongEnableTextIsRefused)
{
    std::string keep = raw_test_enable_text();
    ASSERT_EQ(set_raw_test_enable_text("1111"), 0);
    // "1111" does not match the driver's key, so enabling is refused with EINVAL.
    EXPECT_EQ(set_raw_test_mode(true), -1);
    EXPECT_EQ(errno, EINVAL);
    // The driver's key can be configured to match.
    sim_->rawImageKey(family_, "1111");
    EXPECT_EQ(set_raw_test_mode(true), 0);
    // Restores the library's text so that later tests start from the same key.
    set_raw_test_enable_text(keep.c_str());
}

TEST_P(RawImage, ARequestFromAnotherProcessWritesNothing)
{
    SKIP_UNLESS_FOREIGN_WRITES_REACH_US();
    ASSERT_EQ(set_raw_data_buffer(buf_->bytes), 0);
    ASSERT_EQ(set_raw_test_mode(true), 0);
    // Flushes stdio before fork so that the child does not write the parent's buffered output a
    // second time.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Same address in the child's copy: neither copy may be written.
        int r = set_raw_data_next(7);
        int err = errno;
        bool untouched = buf_->countNot(0, 0, sizeof buf_->bytes) == 0;
        // _exit skips the test framework's exit handlers in the child. The exit status is 0 only
        // if the request was refused with EACCES and the child's copy of the buffer stayed zero.
        _exit(r == -1 && err == EACCES && untouched ? 0 : 1);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(child, &ws, 0), child);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << "child saw a write or no refusal";
    EXPECT_EQ(buf_->countNot(0, 0, sizeof buf_->bytes), 0u);
    // The refused request from the child is not counted.
    EXPECT_NE(status(*sim_, family_).find("images 0 "), std::string::npos);

    // Another thread of the registering process is the same process.
    int r = -2;
    // A thread of the registering process is accepted and fills all cols * rows cells.
    std::thread([&r] { r = set_raw_data_next(8); }).join();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(buf_->countNot(0, 0, cols_ * rows_), cols_ * rows_);
}

TEST_P(RawImage, NeverMoreThanTheViewsBuffer)
{
    SKIP_UNLESS_FOREIGN_WRITES_REACH_US();
    // 20000 cells is more than the 15360 bytes of kImageBytes. Only kImageBytes are written, each
    // at level 16, and the 0xAB guard stays intact.
    sim_->rawImageSize(family_, 200, 100); // 20000 cells
    buf_->fill(0xAB);
    ASSERT_EQ(set_raw_data_buffer(buf_->bytes), 0);
    ASSERT_EQ(set_raw_test_mode(true), 0);
    ASSERT_EQ(set_raw_data_next(0), 0);
    EXPECT_EQ(buf_->countNot(16, 0, kImageBytes), 0u);
    EXPECT_EQ(buf_->countNot(0xAB, kImageBytes, sizeof buf_->bytes), 0u) << "guard zone written";
}

TEST_P(RawImage, ImageSizeFollowsTheConfiguredColumnsAndRows)
{
    SKIP_UNLESS_FOREIGN_WRITES_REACH_US();
    // 10 x 6 = 60 cells. A touch at 4095,4095 lands on the last cell, 9 * 6 + 5 = 59, with level
    // 16 + 100 = 116.
    sim_->rawImageSize(family_, 10, 6);
    sim_->touch(family_, 4095, 4095, 100); // last column, last row
    ASSERT_EQ(set_raw_data_buffer(buf_->bytes), 0);
    ASSERT_EQ(set_raw_test_mode(true), 0);
    ASSERT_EQ(set_raw_data_next(0), 0);
    EXPECT_EQ(buf_->countNot(0, 0, 60), 60u);
    EXPECT_EQ(buf_->countNot(0, 60, sizeof buf_->bytes), 0u);
    EXPECT_EQ(buf_->bytes[9 * 6 + 5], 116);
}

INSTANTIATE_TEST_SUITE_P(Families, RawImage, testing::Values(200, 300));

} // namespace
