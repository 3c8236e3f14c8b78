/*
 * Builds Failure values from an errno or a text, lets each caller put its own step in front, and
 * says a failure once on standard error, marking the end status when something switched stays so.
 */
#include "failure.h"

#include "endnotes.h"
#include "errorreason.h"

#include <cerrno>
#include <cstdio>

Failure Failure::ofErrno(int err)
{
    return Failure(err, errorReason(err));
}

Failure Failure::ofFileErrno(int err)
{
    return Failure(err, fileErrorReason(err));
}

Failure Failure::ofText(std::string reason)
{
    return Failure(0, std::move(reason));
}

Failure &Failure::prefix(std::string_view step)
{
    // An empty text is what success is, so a success never gains a step and stays false.
    if (!text_.empty()) text_.insert(0, std::string(step) + ": ");
    return *this;
}

Failure Failure::prefixed(std::string_view step) const &
{
    return Failure(*this).prefix(step);
}

Failure Failure::prefixed(std::string_view step) &&
{
    prefix(step);
    return std::move(*this);
}

Failure libraryFailure(int result)
{
    return result == 0 ? Failure() : Failure::ofErrno(errno);
}

void reportFailure(const Failure &failure, FailureEnd end)
{
    if (!failure) return;
    fprintf(stderr, "kelset: %s\n", failure.text().c_str());
    fflush(stderr);
    if (end == FailureEnd::Restore) noteRestoreFailed();
}
