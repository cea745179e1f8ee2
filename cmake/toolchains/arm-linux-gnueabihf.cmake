# Cross build with Debian's arm-linux-gnueabihf toolchain; tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
# With Debian multiarch libraries installed (libsndfile1:armhf brings
# libc6 of that architecture), the toolchain's loader would search
# /lib/arm-linux-gnueabihf first and mix its own ld.so with another build's libc,
# which crashes threaded code; the toolchain's libraries come first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm;-L;/usr/arm-linux-gnueabihf;-E;LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)
# The toolchain's own libraries are under /usr/arm-linux-gnueabihf; other
# target libraries (libsndfile for the host) come from Debian multiarch
# packages, which put them in /usr/lib/arm-linux-gnueabihf and their headers
# in /usr/include. "/" as a second root reaches those. The build machine's
# libraries live in /usr/lib/x86_64-linux-gnu, which a search for this triplet
# never visits; a stray foreign file would fail the link, not slip in.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
# pkg-config likewise sees the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
