#include "errorreason.h"

#include <cerrno>
#include <clocale>
#include <cstring>

namespace
{

// Made at the first failure, not at start: a verb that succeeds loads no
// locale files. Only the two categories strerror_l reads (the text and its
// characters). newlocale leaves the process's locale alone, so it is safe
// beside the upload worker; never freed, so the texts stay valid. Null when
// the user's locale is not installed: strerror's own.
locale_t messageLocale()
{
    static const locale_t locale = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", nullptr);
    return locale;
}

} // namespace

const char *errorReason(int err)
{
    const int code = err < 0 ? -err : err;
    const locale_t locale = messageLocale();
    return locale ? strerror_l(code, locale) : strerror(code);
}

const char *fileErrorReason(int err)
{
    return err == EINVAL ? "not a regular file" : errorReason(err);
}
