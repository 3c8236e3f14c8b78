// The window start's Qt part loader: the handle or the loader's own message
// comes back from its thread, a load not started is made by the caller, and
// the thread takes no signal.
#include "libraryload.h"

#include "quietthreadcheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <ostream>

namespace
{

struct LoadCase {
    const char *name;
    bool started;
    const char *path;
    bool loads;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class LibraryLoadCases : public testing::TestWithParam<LoadCase>
{
};

TEST_P(LibraryLoadCases, GivesTheHandleOrTheLoadersMessage)
{
    const LoadCase &c = GetParam();
    LibraryLoad load;
    if (c.started) load.start(c.path);
    std::string why;
    void *handle = load.finish(c.path, &why);
    if (c.loads) {
        ASSERT_NE(handle, nullptr) << why;
        void *again = dlopen(c.path, RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_EQ(handle, again);
        EXPECT_EQ(why, "");
        dlclose(again);
    } else {
        EXPECT_EQ(handle, nullptr);
        // dlerror() is per thread: a message not taken where the load failed
        // is lost.
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
        EXPECT_EQ(load.finish(c.path, &why), nullptr) << "asked twice";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, LibraryLoadCases,
    testing::Values(LoadCase{"StartedLoads", true, "libm.so.6", true},
                    LoadCase{"StartedFails", true, "/nonexistent/libkelset_qt.so", false},
                    LoadCase{"NotStartedLoadsHere", false, "libm.so.6", true},
                    LoadCase{"NotStartedFailsHere", false, "/nonexistent/libkelset_qt.so", false}),
    [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

LibraryLoad g_load;

TEST(LibraryLoad, TheLoaderTakesNoSignal)
{
    expectThreadTakesNoSignal([] { g_load.start("libm.so.6"); }, [] { g_load.await(); },
                              "library loader");
}

TEST(LibraryLoad, WaitingWithoutALoadOrTwiceReturns)
{
    LibraryLoad load;
    load.await();
    load.start("libm.so.6");
    load.await();
    load.await();
}

} // namespace
