// The reason of an errno as the library leaves it, for messages: the
// library's own codes are negated (-19 for a missing directory).
#pragma once

// strerror's text of the code without its sign ("No such device" for -19), in
// the user's language (from the environment, read at the first call). Not
// for a signal handler.
const char *errorReason(int err);

// The same for a file opened with open_regular_file, whose EINVAL is a FIFO
// or a device in the file's place.
const char *fileErrorReason(int err);
