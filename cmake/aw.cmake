# Project-wide compile settings and the helpers that every component uses.

add_library(aw_warnings INTERFACE)
target_compile_options(aw_warnings INTERFACE -Wall -Wextra -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(AW_WERROR)
  target_compile_options(aw_warnings INTERFACE -Werror)
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  # One self-contained executable: no mingw runtime DLLs beside it.
  add_link_options(-static)
endif()

# aw_component(<name> SOURCES ... DEPENDS ...): a static library with an
# include/ folder of its own.
function(aw_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} aw_third_party PRIVATE aw_warnings ${ARG_PRIVATE_DEPENDS})
endfunction()

# Under Wine every test process shares the prefix's registry. Tests that add
# values to the user's Run key and list it again see entries vanish when
# another process deletes a value mid-enumeration, so they take turns.
if(WIN32)
  set(AW_RUN_KEY_LOCK PROPERTIES RESOURCE_LOCK wine_user_run_key)
else()
  set(AW_RUN_KEY_LOCK "")
endif()

# aw_link_wine_heap_lock(<target>): a Windows program whose malloc, calloc,
# realloc and free take turns under Wine's heap checker, so that the checker
# reports only the program's own faults (wine_heap_lock_win32.cpp in common
# says why). Every test program and every program the tests start has it; the
# program itself only in the Windows memory check's build (AW_WINE_HEAP_LOCK).
function(aw_link_wine_heap_lock target)
  target_link_libraries(${target} PRIVATE aw_wine_heap_lock)
  target_link_options(${target} PRIVATE "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free")
endfunction()

# aw_test(<name> SOURCES ... DEPENDS ... [SHARDS <n>] [PROPERTIES ...]): a
# GoogleTest program. Natively ctest runs its cases one by one. Under Wine each
# process start costs about as much as a case, so there the program is one
# ctest test running all its cases (each listed in its output, which the test
# log keeps); a TIMEOUT given in PROPERTIES is per case and becomes
# AW_WINE_TEST_TIMEOUT there. A program with SHARDS runs under Wine as that
# many ctest tests side by side, each a share of its cases (GoogleTest's
# sharding): as one, on a loaded machine or under the memory check's heap
# checker, it would come near its limit.
set(AW_WINE_TEST_TIMEOUT 900 CACHE STRING "Seconds one test program may take under Wine")
set(AW_TEST_TIMEOUT_SCALE 1 CACHE STRING "What each native test case's time limit is multiplied by")
function(aw_test name)
  if(NOT AW_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPENDS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest aw_warnings aw_third_party)
  if(CMAKE_CROSSCOMPILING)
    # Its own main: one that returns would, on a busy machine, have Wine kill
    # the program as it ends (test_main_win32.cpp in test-support says why).
    target_link_libraries(${name} PRIVATE aw_wine_test_main)
    cmake_parse_arguments(PROP "" "TIMEOUT" "" ${ARG_PROPERTIES})
    aw_link_wine_heap_lock(${name})
    if(ARG_SHARDS)
      math(EXPR last "${ARG_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME ${name}_shard${shard} COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/wine-test" "$<TARGET_FILE:${name}>")
        set_tests_properties(${name}_shard${shard} PROPERTIES TIMEOUT ${AW_WINE_TEST_TIMEOUT}
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}" ${PROP_UNPARSED_ARGUMENTS})
      endforeach()
    else()
      add_test(NAME ${name} COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/wine-test" "$<TARGET_FILE:${name}>")
      set_tests_properties(${name} PROPERTIES TIMEOUT ${AW_WINE_TEST_TIMEOUT} ${PROP_UNPARSED_ARGUMENTS})
    endif()
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    # A case's limit (60 s unless PROPERTIES gives one) is scaled in the
    # memory check's build, where every allocation unwinds its whole stack.
    cmake_parse_arguments(PROP "" "TIMEOUT" "" ${ARG_PROPERTIES})
    if(NOT PROP_TIMEOUT)
      set(PROP_TIMEOUT 60)
    endif()
    math(EXPR timeout "${PROP_TIMEOUT} * ${AW_TEST_TIMEOUT_SCALE}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${timeout} ${PROP_UNPARSED_ARGUMENTS})
  endif()
endfunction()

# aw_embed(<out.cpp> HEADER <h> TYPE <T> FUNCTION <f> INPUTS ...): files embedded
# as text constants, regenerated when an input changes.
function(aw_embed out)
  cmake_parse_arguments(ARG "KEEP_NAME;GZIP" "HEADER;TYPE;FUNCTION" "INPUTS" ${ARGN})
  # "|" carries the list through the command line (an escaped ";" would not split again).
  string(REPLACE ";" "|" inputs "${ARG_INPUTS}")
  set(keep OFF)
  if(ARG_KEEP_NAME)
    set(keep ON)
  endif()
  set(gzip OFF)
  if(ARG_GZIP)
    set(gzip ON)
  endif()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DHEADER=${ARG_HEADER} -DTYPE=${ARG_TYPE}
            -DFUNCTION=${ARG_FUNCTION} "-DINPUTS=${inputs}" -DKEEP_NAME=${keep} -DGZIP=${gzip}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS ${ARG_INPUTS} "${CMAKE_SOURCE_DIR}/cmake/embed.cmake" "${CMAKE_SOURCE_DIR}/cmake/gzip_file.cmake"
    VERBATIM)
endfunction()
