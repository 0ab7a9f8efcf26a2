# Cross build for 64-bit Windows with Debian's mingw-w64, on a Linux host.
#
# The -posix compilers: GoogleTest and std::thread need their thread model.
# Programs link fully static, so they run under wine or on a Windows machine
# with nothing but the system's own DLLs beside them (under WINEDEBUG=-all a
# missing DLL fails without a word).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# Libraries for the target only: Debian's mingw-w64 tree, and whatever
# Windows SDK CMAKE_PREFIX_PATH names (a Qt built for mingw-w64, say).
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs of the build (the tests, their discovery) run under wine, in a
# prefix of the build's own: never the user's ~/.wine. gtest_discover_tests
# ignores test environments, so the environment travels in the emulator.
# mscoree and mshtml stay off (no Mono or Gecko prompt), and so does the
# menu builder (it would write into the home directory).
find_program(PLANOGRAM_WINE64 wine64 PATHS /usr/lib/wine)
find_program(PLANOGRAM_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine)
set(PLANOGRAM_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The wine prefix of this build's tests")
if(PLANOGRAM_WINE64 AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env
      WINEPREFIX=${PLANOGRAM_WINEPREFIX} WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=
      ${PLANOGRAM_WINE64})
endif()
