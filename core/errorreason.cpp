#include "errorreason.h"

#include <cerrno>
#include <cstring>

const char *errorReason(int err)
{
    return strerror(err < 0 ? -err : err);
}

const char *fileErrorReason(int err)
{
    return err == EINVAL ? "not a regular file" : errorReason(err);
}
