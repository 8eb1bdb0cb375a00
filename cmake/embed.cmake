# cmake -DOUT=<file.cpp> -DHEADER=<header> -DTYPE=<ns::Type> -DFUNCTION=<ns::fn> -DINPUTS=<a|b> -P embed.cmake
# Writes a C++ source that defines FUNCTION() returning a span of TYPE
# {name, text}: each input file's name without extension and its contents.
string(REPLACE "|" ";" INPUTS "${INPUTS}")
set(body "// Generated from the files it embeds; do not edit.\n#include \"${HEADER}\"\n\n")
string(APPEND body "namespace {\nconstexpr ${TYPE} embedded_entries[] = {\n")
foreach(in IN LISTS INPUTS)
  file(READ "${in}" text)
  get_filename_component(name "${in}" NAME_WE)
  string(APPEND body "  {\"${name}\", R\"__aw__(${text})__aw__\"},\n")
endforeach()
string(APPEND body "};\n}  // namespace\n\n")
string(APPEND body "std::span<const ${TYPE}> ${FUNCTION}() { return embedded_entries; }\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
