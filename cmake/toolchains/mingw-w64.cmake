# Cross-building the Windows programs with Debian's MinGW-w64 (GCC, posix
# thread model, which std::thread needs) and running them under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
#         [-DPENTREL_WINDOWS_DEPS=<prefix of the cross-built libraries>]
#
# Programs are linked statically (nothing but system DLLs beside them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# Libraries, headers and CMake packages come from the MinGW sysroot and the
# prefix of the cross-built third-party libraries, never from the machine's
# own folders; programs (the compilers' helpers) from the machine.
set(PENTREL_WINDOWS_DEPS "" CACHE PATH "Prefix of the third-party libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(PENTREL_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PENTREL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static archives first, so that zlib, libpng and libtiff go into the .exe.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and CTest run the programs under Wine, in a Wine prefix of the
# build's own (made on first use), without Wine's debug lines.
find_program(PENTREL_WINE wine)
if(PENTREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      ${PENTREL_WINE})
endif()
