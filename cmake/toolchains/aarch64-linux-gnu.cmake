# Cross build with Debian's aarch64-linux-gnu toolchain; tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# With Debian multiarch libraries installed (libsndfile1:arm64 brings
# libc6 of that architecture), the toolchain's loader would search
# /lib/aarch64-linux-gnu first and mix its own ld.so with another build's libc,
# which crashes threaded code; the toolchain's libraries come first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
# The toolchain's own libraries are under /usr/aarch64-linux-gnu; other target
# libraries (libsndfile for the host) come from Debian multiarch packages,
# which put them in /usr/lib/aarch64-linux-gnu and their headers in
# /usr/include. "/" as a second root reaches those. The build machine's
# libraries live in /usr/lib/x86_64-linux-gnu, which a search for this triplet
# never visits; a stray foreign file would fail the link, not slip in.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
# pkg-config likewise sees the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
