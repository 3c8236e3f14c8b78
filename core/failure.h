// One failure on its way to the user: why a step failed, each caller on the
// way up putting its own step in front ("chunk 3 of 16: Input/output
// error"), said once at the top by reportFailure.
#pragma once

#include <string>
#include <string_view>

class Failure
{
public:
    // Success: nothing to say.
    Failure() = default;
    // An errno as a call left it (the library's own codes negated); its
    // text is taken now, in the user's language.
    static Failure ofErrno(int err);
    // The same for a file opened with open_regular_file, whose EINVAL is a
    // FIFO or a device in the file's place.
    static Failure ofFileErrno(int err);
    // A reason of our own, as the terminal is to get it.
    static Failure ofText(std::string reason);

    explicit operator bool() const { return !text_.empty(); }
    // The errno it was made from; 0 for a reason of our own.
    int error() const { return error_; }
    // "STEP: ...: REASON"; empty for success.
    const std::string &text() const { return text_; }

    // "STEP: " in front; a success stays one.
    Failure &prefix(std::string_view step);
    Failure prefixed(std::string_view step) const &;
    Failure prefixed(std::string_view step) &&;

private:
    Failure(int err, std::string text) : text_(std::move(text)), error_(err) {}

    std::string text_;
    int error_ = 0;
};

// A library call's result: success for 0, else errno as the call left it
// (read at once, before anything else may change it).
Failure libraryFailure(int result);

// What a said failure does to the program's end status.
enum class FailureEnd {
    Own,     // nothing: the verb's own status says it
    Restore, // something switched stays so: every end for a signal has -1
};

// "kelset: TEXT" on standard error, then the status marked; a success says
// nothing. Not for a signal handler.
void reportFailure(const Failure &failure, FailureEnd end = FailureEnd::Own);
