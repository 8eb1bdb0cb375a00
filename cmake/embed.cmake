# cmake -DOUT=<file.cpp> -DHEADER=<header> -DTYPE=<ns::Type> -DFUNCTION=<ns::fn> -DINPUTS=<a|b> -P embed.cmake
# Writes a C++ source that defines FUNCTION() returning a span of TYPE
# {name, text, gzip}: each input file's name without extension (its whole name
# with -DKEEP_NAME=ON), its contents and, with -DGZIP=ON, its contents
# compressed once here with gzip (CMake's own compressor, the same for both
# builds), so that the server sends them without compressing anything.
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
  set(gzip_view "")
  if(GZIP)
    get_filename_component(gz_name "${in}" NAME)
    set(gz "${OUT}.${index}.gz")
    get_filename_component(in_dir "${in}" DIRECTORY)
    # A raw archive of one file is that file's compressed stream.
    execute_process(COMMAND ${CMAKE_COMMAND} -E chdir "${in_dir}" ${CMAKE_COMMAND} -DGZ_OUT=${gz} -DGZ_IN=${gz_name}
                            -P "${CMAKE_CURRENT_LIST_DIR}/gzip_file.cmake" RESULT_VARIABLE gz_failed)
    if(gz_failed)
      message(FATAL_ERROR "could not compress ${in}")
    endif()
    file(READ "${gz}" gz_hex HEX)
    file(REMOVE "${gz}")
    # No time stamp in the header (bytes 4 to 7), so a rebuild gives the same bytes.
    string(SUBSTRING "${gz_hex}" 0 8 gz_head)
    string(SUBSTRING "${gz_hex}" 16 -1 gz_rest)
    set(gz_hex "${gz_head}00000000${gz_rest}")
    string(REGEX REPLACE "(..)" "\\\\x\\1" gz_escaped "${gz_hex}")
    string(APPEND body "constexpr char embedded_gzip_${index}[] = \"${gz_escaped}\";\n")
    set(gzip_view ", std::string_view(embedded_gzip_${index}, sizeof(embedded_gzip_${index}) - 1)")
  endif()
  string(APPEND entries "  {\"${name}\", std::string_view(embedded_text_${index}, sizeof(embedded_text_${index}) - 1)${gzip_view}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "constexpr ${TYPE} embedded_entries[] = {\n${entries}};\n}  // namespace\n\n")
string(APPEND body "std::span<const ${TYPE}> ${FUNCTION}() { return embedded_entries; }\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
