// Tests of a cross build run on a kernel that may start none of its programs:
// they run under the build's emulator (qemu-i386), and so do the programs of
// the build that a test starts.
#pragma once

#include <string>
#include <vector>

// The emulator's command words: KELSET_TEST_EMULATOR (split at blanks) or the
// build's own; empty when the tests run natively.
std::vector<std::string> testEmulator();

// Why another process (klvsim) cannot write this one's memory at the
// addresses it names, or "" when it can. Under qemu-user a program's
// addresses are the guest's, which lie at an offset in the host's.
std::string foreignWriteBlocked();

// For tests of the MT raw-image hand-over, which klvsim fills with
// process_vm_writev at the registered address.
#define SKIP_UNLESS_FOREIGN_WRITES_REACH_US()                                                      \
    if (const std::string why_ = foreignWriteBlocked(); !why_.empty()) GTEST_SKIP() << why_
