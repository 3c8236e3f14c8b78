#include "errorreason.h"

#include <cerrno>
#include <clocale>
#include <cstring>

namespace
{

// Made once before any thread runs and never freed: the texts strerror_l
// gives stay valid, and no later setlocale is needed to have them in the
// user's language.
locale_t s_messageLocale = nullptr;

} // namespace

void initMessageLocale()
{
    if (!s_messageLocale) s_messageLocale = newlocale(LC_ALL_MASK, "", nullptr);
}

const char *errorReason(int err)
{
    const int code = err < 0 ? -err : err;
    // Not set up (a test), or the user's locale is not installed: strerror's own.
    return s_messageLocale ? strerror_l(code, s_messageLocale) : strerror(code);
}

const char *fileErrorReason(int err)
{
    return err == EINVAL ? "not a regular file" : errorReason(err);
}
