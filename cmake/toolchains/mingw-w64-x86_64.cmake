# Cross build for 64-bit Windows with Debian's mingw-w64, on a Linux host.
#
# The -posix compilers: GoogleTest and std::thread need their thread model.
# Programs link the compiler's runtime as DLLs (libstdc++-6, libgcc_s_seh-1,
# libwinpthread-1), the same ones Qt's DLLs use, so one runtime serves the
# whole process; they ship beside the program (cmake/WindowsTarget.cmake).
# Qt for Windows is built from Debian's source by scripts/build-qt-windows.sh
# with this same file.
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
