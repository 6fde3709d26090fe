# kov_add_plugin(NAME SOURCE...): builds NAME.so, a plug-in kovhost loads for the class NAME.
# A plug-in resolves the host's functions by name when it is loaded, so it links no host
# library; it hides every symbol but ext_main, through the export map beside this file.
# Used by this project's own build and, installed, through find_package(Kov).
function(kov_add_plugin name)
  if(NOT ARGN)
    message(FATAL_ERROR "kov_add_plugin(${name}): no sources given")
  endif()
  set(export_map "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kov_plugin.map")
  add_library(${name} MODULE ${ARGN})
  target_link_libraries(${name} PRIVATE Kov::headers)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${export_map}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${export_map}")
endfunction()
