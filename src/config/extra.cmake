# The configuration document is compiled into swccore as a byte array, regenerated
# whenever resources/config.xml changes; nothing is read from disk at run time.
set(_swc_config_xml ${CMAKE_CURRENT_SOURCE_DIR}/resources/config.xml)
set(_swc_config_cpp ${CMAKE_CURRENT_BINARY_DIR}/generated/config/ConfigDocument.cpp)
add_custom_command(
  OUTPUT ${_swc_config_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${_swc_config_xml} -DOUTPUT=${_swc_config_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/EmbedDocument.cmake
  DEPENDS ${_swc_config_xml} ${CMAKE_CURRENT_LIST_DIR}/EmbedDocument.cmake
  COMMENT "Embedding resources/config.xml"
  VERBATIM)
target_sources(swccore PRIVATE ${_swc_config_cpp})
