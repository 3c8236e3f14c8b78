// The banner states a test expects, by name, and those a spy on
// APIResult(state) caught, in order.
#pragma once

#include <QSignalSpy>

#include <vector>

#include "kelapiresult.h"

using R = KelAPIResult::ResultState;

inline std::vector<R> states(const QSignalSpy &spy)
{
    std::vector<R> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(R(args.at(0).toInt()));
    return out;
}
