# The i386 build: Debian's i686 cross compiler, Qt 6 and GoogleTest from the
# private i386 sysroot that scripts/i386-sysroot lays out, the amd64 moc and
# rcc, and qemu-i386 to run what it builds (the kernel here starts no 32-bit
# programs).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/i386-toolchain.cmake \
#         -DKELSET_I386_SYSROOT=<dir>/root -DKELSET_HOST_TOOLS=<amd64 build> ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

if(NOT KELSET_I386_SYSROOT AND DEFINED ENV{KELSET_I386_SYSROOT})
  set(KELSET_I386_SYSROOT "$ENV{KELSET_I386_SYSROOT}")
endif()
if(NOT KELSET_I386_SYSROOT OR NOT EXISTS "${KELSET_I386_SYSROOT}/usr/lib/i386-linux-gnu")
  message(FATAL_ERROR "KELSET_I386_SYSROOT must name the root that scripts/i386-sysroot made")
endif()
# try_compile projects see the cache, not this file's variables.
set(KELSET_I386_SYSROOT "${KELSET_I386_SYSROOT}" CACHE PATH "Private i386 sysroot")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELSET_I386_SYSROOT)

# 64-bit file offsets and inode numbers, as on amd64: without them readdir()
# and stat() fail with EOVERFLOW on file systems with large inode numbers.
string(APPEND CMAKE_C_FLAGS_INIT " -D_FILE_OFFSET_BITS=64")
string(APPEND CMAKE_CXX_FLAGS_INIT " -D_FILE_OFFSET_BITS=64")

# The cross compiler keeps its own C library in /usr/i686-linux-gnu; the
# packages' libraries and headers come from the sysroot.
set(CMAKE_FIND_ROOT_PATH "${KELSET_I386_SYSROOT}" /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(_i386_libdirs "${KELSET_I386_SYSROOT}/usr/lib/i386-linux-gnu:${KELSET_I386_SYSROOT}/lib/i386-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_i386_libdirs}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_i386_libdirs}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_i386_libdirs}")

# Qt's host tools (moc, rcc, uic) are the amd64 ones.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# ctest and gtest_discover_tests run each i386 program through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L "${KELSET_I386_SYSROOT}")
