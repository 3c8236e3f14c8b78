// The window start's font loader thread: it takes no signal, so a handler
// runs on the main thread as before, and waiting for it is safe however
// often it is asked.
#include "fontwarmup.h"

#include "quietthreadcheck.h"

#include <gtest/gtest.h>

TEST(FontConfigLoad, TheLoaderTakesNoSignal)
{
    expectThreadTakesNoSignal(startFontConfigLoad, awaitFontConfigLoad, "loader");
}

TEST(FontConfigLoad, WaitingWithoutALoadOrTwiceReturns)
{
    awaitFontConfigLoad();
    startFontConfigLoad();
    awaitFontConfigLoad();
    awaitFontConfigLoad();
}
