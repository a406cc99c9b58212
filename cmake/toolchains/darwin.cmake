# macOS, universal modules (Apple silicon and Intel) cross-built with
# Debian's clang-14 and lld-14 (ld64.lld), without Apple's SDK: the headers
# and the system library's symbol list come from cmake/darwin/ (README.md
# there), libc++'s headers from Debian's libc++-14-dev, header-only.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_OSX_ARCHITECTURES "x86_64;arm64" CACHE STRING "")
# Intel Macs from macOS 10.13; the compiler raises arm64 to 11, its first
set(CMAKE_OSX_DEPLOYMENT_TARGET 10.13 CACHE STRING "")
set(CMAKE_OSX_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../darwin/sdk CACHE PATH "")
set(CMAKE_C_COMPILER_TARGET x86_64-apple-macos10.13)
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos10.13)
# The compiler driver joins the two slices with `lipo` and links with
# ld64.lld: both are found in a folder of the build (-B), as LLVM's own.
set(TESSEL_DARWIN_TOOLS ${CMAKE_BINARY_DIR}/darwin-tools)
file(MAKE_DIRECTORY ${TESSEL_DARWIN_TOOLS})
file(CREATE_LINK /usr/bin/llvm-lipo-14 ${TESSEL_DARWIN_TOOLS}/lipo SYMBOLIC)
file(CREATE_LINK /usr/bin/ld64.lld-14 ${TESSEL_DARWIN_TOOLS}/ld64.lld SYMBOLIC)
# libc++ as a header-only library: no threads API, no wide characters (the
# C declarations of cmake/darwin/sdk have neither)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -D_LIBCPP_HAS_NO_THREADS -D_LIBCPP_HAS_NO_WIDE_CHARACTERS -B ${TESSEL_DARWIN_TOOLS}")
set(CMAKE_C_FLAGS_INIT "-B ${TESSEL_DARWIN_TOOLS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -B ${TESSEL_DARWIN_TOOLS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -B ${TESSEL_DARWIN_TOOLS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -B ${TESSEL_DARWIN_TOOLS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(TESSEL_TOOL_PREFIX llvm-)
