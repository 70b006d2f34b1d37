# Lets the tests compare the compiled-in document with the file it was generated from.
target_compile_definitions(test_config PRIVATE SWC_CONFIG_XML_PATH="${CMAKE_CURRENT_SOURCE_DIR}/resources/config.xml")
