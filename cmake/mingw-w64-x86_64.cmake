# Cross-building the Windows program on Debian with MinGW-w64 (posix threads,
# so that std::thread works). The libraries come from the MinGW sysroot
# (zlib) and from DUNERISE_WINDOWS_DEPS, where scripts/build-windows-deps.sh
# installs libjpeg-turbo and minizip built from Debian's sources.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(DUNERISE_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${DUNERISE_WINDOWS_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} "${DUNERISE_WINDOWS_DEPS}/lib/pkgconfig:/usr/${mingw_triplet}/lib/pkgconfig")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The static zlib, not the import library of zlib1.dll beside it.
set(ZLIB_LIBRARY /usr/${mingw_triplet}/lib/libz.a CACHE FILEPATH "zlib, static")

# Test programs run under wine.
find_program(DUNERISE_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(DUNERISE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DUNERISE_WINE64})
endif()
