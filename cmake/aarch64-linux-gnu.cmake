# Cross build for Linux arm64 (aarch64) with Debian's cross compiler, run under qemu's
# user-mode emulation (scripts/install-deps.sh --linux-arm64 installs both).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The programs link against the cross packages' libraries in /usr/aarch64-linux-gnu, which is
# also the root qemu loads them from. CTest and test discovery run the test programs through
# qemu; programs that the suite and the tests start by path get a launcher script beside them
# (cmake/emulated_launcher.cmake), so that no binfmt_misc registration is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(NERB_CROSS_TRIPLE aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${NERB_CROSS_TRIPLE}-g++-12 ${NERB_CROSS_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${NERB_CROSS_TRIPLE}-gcc-12 ${NERB_CROSS_TRIPLE}-gcc REQUIRED)

set(NERB_CROSS_ROOT /usr/${NERB_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${NERB_CROSS_ROOT})
include(${CMAKE_CURRENT_LIST_DIR}/cross_target_packages.cmake)

find_program(NERB_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(NERB_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NERB_QEMU} -L ${NERB_CROSS_ROOT})
endif()
