# cmake -DINPUT=<document> -DOUTPUT=<source.cpp> -P EmbedDocument.cmake
# Writes a source defining swc::BuiltInConfigDocument() over the document's exact bytes.
if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedDocument.cmake needs INPUT and OUTPUT")
endif()
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _digits)
if(_digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
math(EXPR _size "${_digits} / 2")
# Sixteen bytes per line keeps the generated file readable (CMake regexes have no {n}).
string(REPEAT "[0-9a-f][0-9a-f]" 16 _line)
string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_bytes}")
file(WRITE ${OUTPUT}
"// Generated from ${INPUT} by EmbedDocument.cmake; do not edit.
#include \"config/Config.h\"

namespace swc {

namespace {
constexpr std::uint8_t kConfigDocument[${_size}] = {
    ${_bytes}
};
}  // namespace

std::span<const std::uint8_t> BuiltInConfigDocument() { return kConfigDocument; }

}  // namespace swc
")
