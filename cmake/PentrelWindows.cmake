# The Windows build (cmake/toolchains/mingw-w64.cmake).

# MSVC and clang-cl give long double 53 bits; the core needs the x87's 64.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "The Windows build needs MinGW-w64's GCC: the core computes with the 80-bit long double")
endif()

# CLI11 and nlohmann-json are header-only: Debian's headers serve the
# Windows build as they are, through a folder that holds them alone (the
# machine's /usr/include must not reach the cross compiler).
set(pentrel_header_only ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${pentrel_header_only})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${pentrel_header_only}/${folder} SYMBOLIC)
endforeach()
foreach(package CLI11 nlohmann_json)
  set(config ${CMAKE_BINARY_DIR}/header-only-packages/${package})
  file(WRITE ${config}/${package}Config.cmake "
if(NOT TARGET ${package}::${package})
  add_library(${package}::${package} INTERFACE IMPORTED)
  set_target_properties(${package}::${package} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${pentrel_header_only})
endif()
")
  set(${package}_DIR ${config} CACHE PATH "" FORCE)
endforeach()

# The manifest goes into every program: compiled once when the build is
# configured, given to each program's link.
set(pentrel_manifest ${CMAKE_BINARY_DIR}/pentrel-manifest.o)
execute_process(
  COMMAND ${CMAKE_RC_COMPILER} -I ${PROJECT_SOURCE_DIR}/cmake/windows
          ${PROJECT_SOURCE_DIR}/cmake/windows/manifest.rc -O coff -o ${pentrel_manifest}
  RESULT_VARIABLE manifest_failed)
if(manifest_failed)
  message(FATAL_ERROR "windres could not compile cmake/windows/manifest.rc")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${pentrel_manifest}")

# Wine's own prefix for the tests, made before the first test runs.
set(PENTREL_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
