// The program's process-wide state exists once: the core library holds the
// plain values and the Qt part, loaded as kelset loads it, uses the core's
// copy instead of a second one of its own (which would leave the window
// reading a flag the start-up never set).
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace
{

struct Libraries {
    void *qt = nullptr;
    void *core = nullptr;
    Libraries()
    {
        qt = dlopen(KELSET_QT_PATH, RTLD_NOW | RTLD_GLOBAL);
        // Brought in by the Qt part, as for the program.
        if (qt) core = dlopen(KELSET_CORE_PATH, RTLD_NOW | RTLD_NOLOAD);
    }
};

const Libraries &libraries()
{
    static Libraries libs; // never unloaded, as in the program
    return libs;
}

const char *const kCoreState[] = {
    "g_driverVersion100", "g_driverVersionMT",         "g_stayOnTop",    "g_ledPollSuspended",
    "g_controllerStats",  "g_firmwareTransferRunning", "g_advancedMode",
};
// Their types need Qt, so they live in the Qt part; the core must not hold them.
const char *const kQtState[] = {"lastActionTime", "g_basicSetupValues"};

TEST(ProcessState, LibrariesLoadAsForTheProgram)
{
    ASSERT_NE(libraries().qt, nullptr) << dlerror();
    ASSERT_NE(libraries().core, nullptr) << "the Qt part does not load the core library";
}

TEST(ProcessState, TheQtPartUsesTheCoresValues)
{
    const Libraries &libs = libraries();
    ASSERT_TRUE(libs.qt && libs.core);
    for (const char *name : kCoreState) {
        void *inCore = dlsym(libs.core, name);
        ASSERT_NE(inCore, nullptr) << name << " is not defined by the core library";
        // The Qt part's own scope comes first: a copy of its own would be found there.
        EXPECT_EQ(dlsym(libs.qt, name), inCore) << name << " has a second definition";
    }
}

TEST(ProcessState, QtTypedValuesAreDefinedOnceInTheQtPart)
{
    const Libraries &libs = libraries();
    ASSERT_TRUE(libs.qt && libs.core);
    for (const char *name : kQtState) {
        EXPECT_NE(dlsym(libs.qt, name), nullptr) << name;
        EXPECT_EQ(dlsym(libs.core, name), nullptr) << name << " is in the core library";
    }
}

} // namespace
