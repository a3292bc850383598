# Cross build for Windows x86-64 with mingw-w64 (posix thread model, for std::thread).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The executables are linked statically so that they start under wine and on a bare
# Windows without the MinGW runtime DLLs; CTest and test discovery run them through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NERB_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${NERB_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${NERB_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${NERB_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only (cross_target_packages.cmake).
set(CMAKE_FIND_ROOT_PATH /usr/${NERB_MINGW_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/cross_target_packages.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(NERB_WINE NAMES wine wine64)
if(NERB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NERB_WINE})
endif()
