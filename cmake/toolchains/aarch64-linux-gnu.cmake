# Cross-compiles for 64-bit ARM Linux with Debian's aarch64-linux-gnu GCC; the target's libraries
# come from Debian multiarch (the :arm64 packages under /usr/lib/aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TORVEX_ARM_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TORVEX_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TORVEX_ARM_TRIPLE}-g++)

# GCC contracts a * b + c into one fused step by default on aarch64, so the same source would round
# differently from the x86-64 build (JUCE's filters and the processor's own arithmetic included).
# Off everywhere: the module rounds as the x86-64 one does except where the kernels ask for FMA.
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")

# Headers and libraries from the multiarch root; programs such as juceaide and ccache from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVEX_ARM_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${TORVEX_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${TORVEX_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (GoogleTest's discovery at build time, CTest) run under user-mode emulation, called
# explicitly: the build machine need not have binfmt registration. The root is the system's own, where
# the arm64 multiarch packages put the loader and the C library (scripts/common.sh says why).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
