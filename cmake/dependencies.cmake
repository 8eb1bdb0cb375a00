# Third-party code: header-only Debian libraries, the SQLite amalgamation that
# scripts/setup fetches, GoogleTest and Google Benchmark.

add_library(aw_third_party INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The mingw build sees the shared header-only libraries through a folder of
  # links, never through /usr/include as a whole.
  target_include_directories(aw_third_party SYSTEM INTERFACE "${AW_DEPS_DIR}/mingw-include")
endif()

# fmt's compiled part, built once for both builds (there is no mingw build of
# the library to link): its header-only mode compiled it into every file.
add_library(aw_fmt STATIC "${CMAKE_SOURCE_DIR}/cmake/fmt_library.cpp")
if(CMAKE_CROSSCOMPILING)
  target_include_directories(aw_fmt SYSTEM PRIVATE "${AW_DEPS_DIR}/mingw-include")
endif()
set_target_properties(aw_fmt PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(aw_third_party INTERFACE aw_fmt)

set(AW_SQLITE_DIR "${AW_DEPS_DIR}/sqlite-3.53.0")
if(NOT EXISTS "${AW_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLite amalgamation missing in ${AW_SQLITE_DIR}: run scripts/setup")
endif()
add_library(aw_sqlite STATIC "${AW_SQLITE_DIR}/sqlite3.c")
target_include_directories(aw_sqlite SYSTEM PUBLIC "${AW_SQLITE_DIR}")
target_compile_definitions(aw_sqlite PRIVATE
  SQLITE_DQS=0
  SQLITE_DEFAULT_MEMSTATUS=0
  SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_OMIT_DEPRECATED
  SQLITE_OMIT_SHARED_CACHE
  SQLITE_LIKE_DOESNT_MATCH_BLOBS)
target_compile_options(aw_sqlite PRIVATE -w -O2)
set_target_properties(aw_sqlite PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(aw_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
endif()

if(AW_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
