# pentrel_module(NAME SOURCES files... HEADERS files... [INTERNAL_HEADERS files...]
#                DEPENDS modules...)
#
# One layer of the core: a static library pentrel_NAME (Pentrel::NAME) built
# from the listed files of src/pentrel/NAME, linking the layers below it.
# HEADERS are its public headers, installed under include/pentrel/NAME;
# INTERNAL_HEADERS and those under detail/ are not installed. A header of
# the folder in neither list stops the configuration, so that each new
# header is placed on one side or the other.
# A layer may only name layers declared before it, so the layers form a
# line; and a source of the layer that includes "pentrel/OTHER/..." for a
# layer it does not reach through DEPENDS stops the configuration. Either
# way a dependency cycle cannot be built.
function(pentrel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;HEADERS;INTERNAL_HEADERS" ${ARGN})
  set(reach ${name})
  foreach(dep IN LISTS M_DEPENDS)
    if(NOT TARGET pentrel_${dep})
      message(FATAL_ERROR "layer ${name} depends on ${dep}, which is not declared below it")
    endif()
    get_property(dep_reach GLOBAL PROPERTY PENTREL_REACH_${dep})
    list(APPEND reach ${dep_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY PENTREL_REACH_${name} ${reach})

  file(GLOB files LIST_DIRECTORIES false ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include \"pentrel/[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"pentrel/([a-z_]+)/.*" "\\1" used "${line}")
      if(NOT used IN_LIST reach)
        message(FATAL_ERROR "${file} includes layer '${used}', which layer '${name}' does not depend on")
      endif()
    endforeach()
  endforeach()

  file(GLOB layer_headers LIST_DIRECTORIES false RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(header IN LISTS layer_headers)
    if(NOT header IN_LIST M_HEADERS AND NOT header IN_LIST M_INTERNAL_HEADERS)
      message(FATAL_ERROR "src/pentrel/${name}/${header} is in neither HEADERS (installed) nor INTERNAL_HEADERS of layer ${name}")
    endif()
  endforeach()
  foreach(header IN LISTS M_HEADERS M_INTERNAL_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "layer ${name} lists ${header}, which src/pentrel/${name} does not hold")
    endif()
  endforeach()
  if(PENTREL_INSTALL)
    install(FILES ${M_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pentrel/${name})
  endif()

  add_library(pentrel_${name} STATIC ${M_SOURCES})
  add_library(Pentrel::${name} ALIAS pentrel_${name})
  set_target_properties(pentrel_${name} PROPERTIES EXPORT_NAME ${name})
  target_compile_features(pentrel_${name} PUBLIC cxx_std_20)
  set_target_properties(pentrel_${name} PROPERTIES CXX_EXTENSIONS OFF)
  target_include_directories(pentrel_${name} PUBLIC
    $<BUILD_INTERFACE:${PENTREL_SOURCE_ROOT}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  foreach(dep IN LISTS M_DEPENDS)
    target_link_libraries(pentrel_${name} PUBLIC pentrel_${dep})
  endforeach()
  pentrel_warnings(pentrel_${name})
  set_property(GLOBAL APPEND PROPERTY PENTREL_MODULES pentrel_${name})
endfunction()
