// The page tests' fixture: a klvsim for one family with the library pointed
// at it, the page under test and a spy on its APIResult(state).
#pragma once

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "kelapiresult.h"
#include "resultstates.h"
#include "simmount.h"
#include "simstart.h"

template <typename Page, typename Base = ::testing::Test> class PageFixture : public Base
{
protected:
    // A klvsim with one controller of `family`; dir is its settings directory.
    void start(int family)
    {
        sim = startSim(family);
        dir = settingsDir(family);
    }
    // The page, the test's own, and the spy on its results.
    template <typename... Args> Page *makePage(Args &&...args)
    {
        api.reset();
        page = std::make_unique<Page>(std::forward<Args>(args)...);
        api = std::make_unique<QSignalSpy>(page.get(),
                                           qOverload<KelAPIResult::ResultState>(&Page::APIResult));
        return page.get();
    }
    // The spy goes before the page, the page before the klvsim.
    void TearDown() override
    {
        api.reset();
        page.reset();
    }

    std::unique_ptr<SimMount> sim;
    std::string dir;
    std::unique_ptr<Page> page;
    std::unique_ptr<QSignalSpy> api;
};
