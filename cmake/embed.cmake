# cmake -DOUT=<file.cpp> -DHEADER=<header> -DTYPE=<ns::Type> -DFUNCTION=<ns::fn> -DINPUTS=<a|b> -P embed.cmake
# Writes a C++ source that defines FUNCTION() returning a span of TYPE
# {name, text}: each input file's name without extension (its whole name with
# -DKEEP_NAME=ON) and its contents.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(body "// Generated from the files it embeds; do not edit.\n#include \"${HEADER}\"\n\n")
if(INPUTS STREQUAL "")
  string(APPEND body "std::span<const ${TYPE}> ${FUNCTION}() { return {}; }\n")
  file(WRITE "${OUT}.tmp" "${body}")
  file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.tmp")
  return()
endif()
# Each text is an array of its own, so that its length is sizeof, not a
# compile-time strlen over a large bundle.
string(APPEND body "namespace {\n")
set(index 0)
set(entries "")
foreach(in IN LISTS INPUTS)
  file(READ "${in}" text)
  if(KEEP_NAME)
    get_filename_component(name "${in}" NAME)
  else()
    get_filename_component(name "${in}" NAME_WE)
  endif()
  string(APPEND body "constexpr char embedded_text_${index}[] = R\"__aw__(${text})__aw__\";\n")
  string(APPEND entries "  {\"${name}\", std::string_view(embedded_text_${index}, sizeof(embedded_text_${index}) - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "constexpr ${TYPE} embedded_entries[] = {\n${entries}};\n}  // namespace\n\n")
string(APPEND body "std::span<const ${TYPE}> ${FUNCTION}() { return embedded_entries; }\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
