# libtiff and the compression libraries it calls, linked into a program
# rather than loaded by it: the target pentrel_static_tiff, for ida2tiff.
#
# A run of ida2tiff is short (a 10000 x 10000 export takes about as long as
# copying the file twice), and loading libtiff's dozen shared libraries,
# each mapped and its symbols looked up, was most of its start-up. The
# static archives come with Debian's -dev packages that libtiff-dev pulls in;
# pkg-config names them in the order the linker needs. Two stay shared, as
# they were: libjbig (GPL) and libjpeg (its licence asks for a notice in
# whatever carries its code), and so do the system's own (libm, pthread).
#
# A program asks for it with the target property PENTREL_STATIC_TIFF; the
# export layer then links these archives in place of TIFF::TIFF and
# Libdeflate::Libdeflate (src/pentrel/export/CMakeLists.txt). Everything
# else (the Python module, the installed package, the tests) keeps the
# shared libraries. Where an archive is missing or the set does not link,
# the target is not made and ida2tiff links the shared libraries as before.
# Not in the sanitizer and fuzzing builds, whose runtimes take the C++
# runtime's place: their start-up is not what they are for.
option(PENTREL_STATIC_TIFF "Link libtiff and its compression libraries into ida2tiff (faster start-up)" ON)
if(NOT PENTREL_STATIC_TIFF OR WIN32 OR APPLE OR PENTREL_SANITIZE OR PENTREL_FUZZ
   OR TARGET pentrel_static_tiff)
  return()
endif()

find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  return()
endif()
pkg_check_modules(PENTREL_TIFF_PC QUIET libtiff-4)
if(NOT PENTREL_TIFF_PC_FOUND OR NOT PENTREL_TIFF_PC_STATIC_LIBRARIES)
  return()
endif()

set(pentrel_static_tiff_libraries)
foreach(name IN LISTS PENTREL_TIFF_PC_STATIC_LIBRARIES)
  if(name MATCHES "^(m|c|dl|rt|pthread|jbig|jpeg)$")
    list(APPEND pentrel_static_tiff_libraries ${name})
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${name}" id)
  find_library(PENTREL_STATIC_${id}_ARCHIVE NAMES lib${name}.a
               HINTS ${PENTREL_TIFF_PC_STATIC_LIBRARY_DIRS})
  mark_as_advanced(PENTREL_STATIC_${id}_ARCHIVE)
  if(NOT PENTREL_STATIC_${id}_ARCHIVE)
    message(STATUS "ida2tiff links the shared libtiff: lib${name}.a is missing")
    return()
  endif()
  list(APPEND pentrel_static_tiff_libraries ${PENTREL_STATIC_${id}_ARCHIVE})
endforeach()
# libdeflate is called by the export layer itself as well as by libtiff.
find_library(PENTREL_STATIC_deflate_ARCHIVE NAMES libdeflate.a)
mark_as_advanced(PENTREL_STATIC_deflate_ARCHIVE)
if(NOT PENTREL_STATIC_deflate_ARCHIVE)
  message(STATUS "ida2tiff links the shared libtiff: libdeflate.a is missing")
  return()
endif()
list(PREPEND pentrel_static_tiff_libraries ${PENTREL_STATIC_deflate_ARCHIVE})
find_package(Threads REQUIRED)
list(APPEND pentrel_static_tiff_libraries Threads::Threads)

# libLerc is C++: with libstdc++ and libgcc linked in as well, the program
# loads no C++ runtime at start-up (the GCC runtime library exception
# allows it).
set(pentrel_static_runtime -static-libstdc++ -static-libgcc)
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_REQUIRED_INCLUDES ${TIFF_INCLUDE_DIRS} ${Libdeflate_INCLUDE_DIR})
set(CMAKE_REQUIRED_LIBRARIES ${pentrel_static_tiff_libraries})
set(CMAKE_REQUIRED_LINK_OPTIONS ${pentrel_static_runtime})
check_cxx_source_compiles([[
#include <tiffio.h>
#include <libdeflate.h>
int main() {
  libdeflate_free_compressor(libdeflate_alloc_compressor(6));
  return TIFFGetVersion() && TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) ? 0 : 1;
}]] PENTREL_STATIC_TIFF_LINKS)
cmake_pop_check_state()
if(NOT PENTREL_STATIC_TIFF_LINKS)
  message(STATUS "ida2tiff links the shared libtiff: its static archives do not link")
  return()
endif()

add_library(pentrel_static_tiff INTERFACE)
target_link_libraries(pentrel_static_tiff INTERFACE ${pentrel_static_tiff_libraries})
target_link_options(pentrel_static_tiff INTERFACE ${pentrel_static_runtime})
