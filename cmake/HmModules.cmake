# A library is a set of modules: every folder under src/ is one module, built as
# its own static library hm_<lib>_<module>, with its tests in tests/<module>/.
# The library target hm::<lib> links all of them.
#
# Groups: a folder under src/ that holds neither a source file nor a
# module.cmake of its own is a group, and every folder under it is a module as
# above, with its public headers under include/hm/<lib>/<group>/<module>/ and
# its tests in tests/<group>/<module>/. A group only sorts modules for the
# reader: its modules keep their own targets hm_<lib>_<module> (so a module's
# name stays unique across its library's groups), their own test binaries and
# their own `scripts/test MODULE`; each of their test entries carries the label
# hm_<lib>_<group>, which `scripts/test GROUP` selects (`scripts/test layout`
# or `scripts/test game_layout`). Groups do not nest.
#
# A module may hold a module.cmake that sets:
#   MODULE_DEPS       other modules of the same library that it uses
#   MODULE_LINK       further libraries that it links (targets of lower layers)
#   MODULE_TEST_LINK  libraries that only its tests link (testkit modules, references)
#   MODULE_TEST_DEFS  compile definitions of its tests
#   MODULE_SOURCES    generated sources that belong to it
#   MODULE_TEST_LABELS CTest labels of its test entry (e.g. determinism: the
#                     tests that scripts/test runs again without AVX2/FMA)
#   MODULE_NO_UNITY   ON: compile its sources and tests one file at a time
#   MODULE_TEST_SERIAL ON: its test entry runs alone (tests that measure a
#                     service under load and must not share the machine)
#   MODULE_TEST_SPLIT ON: one test entry per test suite of its test binary
#                     instead of one for the binary (see hm_split_tests), for
#                     test binaries that run for minutes: CTest runs the
#                     entries side by side, so one long binary no longer holds
#                     a core while the other waits at the end of a run
# Splitting by module keeps builds incremental and lets a change to one module
# be built and tested without the rest of the library.

# hm_unity(TARGET SOURCES...): compiles a target's sources as one translation
# unit, so that the headers they share are parsed once instead of once per
# file (most of a file's compile time here). The unity file lives in the build
# tree and names the sources by paths relative to itself, so that it reads the
# same in every clone and the compiler cache still hits across clones.
function(hm_unity target)
  set(srcs ${ARGN})
  list(LENGTH srcs n)
  if(NOT HM_UNITY OR n LESS 2)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(file ${dir}/${target}.cpp)
  set(content "// Generated: the sources of ${target} as one translation unit.\n")
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${dir} ${src})
    string(APPEND content "#include \"${rel}\"\n")
  endforeach()
  # Rewritten only when it changes, so that a configure run rebuilds nothing.
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
  set_source_files_properties(${srcs} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${file})
endfunction()

# hm_split_tests(TEST TARGET SOURCES...): the CTest entries of a test binary
# split by test suite. Each suite that SOURCES define (TEST, TEST_F, TEST_P,
# TYPED_TEST, TYPED_TEST_P) gets an entry TEST.<suite> that runs the binary on
# that suite alone, so that a suite's shared set-up (a static run, a
# SetUpTestSuite) still runs once. A last entry, TEST.rest, runs every test
# that none of the others names, so that a test the scan cannot see (a macro
# that expands to TEST) still runs. Sets HM_SPLIT_TESTS to the entries' names.
function(hm_split_tests test target)
  set(suites "")
  foreach(src ${ARGN})
    file(STRINGS ${src} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    foreach(line ${lines})
      if(line MATCHES "^[ \t]*[A-Z_]+[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*,")
        list(APPEND suites ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(SORT suites)
  set(names "")
  set(all "")
  foreach(suite ${suites})
    # Plain, parameterised (Prefix/Suite.Name/0) and typed (Suite/0.Name).
    set(patterns "${suite}.*:*/${suite}.*:${suite}/*:*/${suite}/*")
    add_test(NAME ${test}.${suite} COMMAND ${target} --gtest_brief=1 --gtest_filter=${patterns})
    list(APPEND names ${test}.${suite})
    string(APPEND all ":${patterns}")
  endforeach()
  string(SUBSTRING "${all}" 1 -1 all)
  add_test(NAME ${test}.rest COMMAND ${target} --gtest_brief=1 --gtest_filter=-${all})
  list(APPEND names ${test}.rest)
  set(HM_SPLIT_TESTS ${names} PARENT_SCOPE)
endfunction()

# hm_module_tests(TEST OUT): sets OUT to the CTest entries of a module's test
# binary (TEST, e.g. hm_app_native): one entry, or its suites' entries where
# the module splits them. For settings made after hm_library (a time limit,
# an environment).
function(hm_module_tests test out)
  get_property(names GLOBAL PROPERTY HM_TESTS_${test})
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# hm_module(LIB DIR GROUP DEPS...): the module in folder DIR of library LIB
# (GROUP: the group folder it sits in, or empty), its tests and its CTest entry.
function(hm_module name dir group)
  set(lib hm_${name})
  get_filename_component(mod ${dir} NAME)
  set(MODULE_DEPS "")
  set(MODULE_LINK "")
  set(MODULE_TEST_LINK "")
  set(MODULE_TEST_DEFS "")
  set(MODULE_SOURCES "")
  set(MODULE_TEST_LABELS "")
  set(MODULE_TEST_SERIAL OFF)
  set(MODULE_NO_UNITY OFF)
  set(MODULE_TEST_SPLIT OFF)
  if(EXISTS ${dir}/module.cmake)
    include(${dir}/module.cmake)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(APPEND srcs ${MODULE_SOURCES})
  if(NOT srcs)
    return()
  endif()
  set(target ${lib}_${mod})
  if(TARGET ${target})
    message(FATAL_ERROR "${dir}: a module named ${mod} already exists in ${name}; module names are unique across groups")
  endif()
  add_library(${target} ${HM_MODULE_KIND} ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${dir})
  target_link_libraries(${target} PUBLIC ${ARGN} ${MODULE_LINK} hm_fmt)
  foreach(dep ${MODULE_DEPS})
    target_link_libraries(${target} PUBLIC ${lib}_${dep})
  endforeach()
  target_link_libraries(${lib} INTERFACE ${target})
  if(NOT MODULE_NO_UNITY)
    hm_unity(${target} ${srcs})
  endif()

  if(group)
    set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}/${mod})
    list(APPEND MODULE_TEST_LABELS ${lib}_${group})
  else()
    set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/${mod})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${test_dir}/*_test.cpp)
  if(HM_TESTS AND tests)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${test_dir})
    if(HM_TEST_OPTIMIZE)
      target_compile_options(${target}_tests PRIVATE ${HM_TEST_OPTIMIZE})
    endif()
    if(NOT MODULE_NO_UNITY)
      hm_unity(${target}_tests ${tests})
    endif()
    target_link_libraries(${target}_tests PRIVATE ${target} ${MODULE_TEST_LINK} GTest::gtest GTest::gmock GTest::gtest_main)
    # HM_TEST_DATA_DIR and HM_SOURCE_DIR are string literals relative to the
    # test's working directory (its folder in the build tree), not absolute
    # paths: an absolute path in the compile line would differ between clones
    # and defeat the compiler cache. Run a test binary by hand from its own
    # folder (ctest does), e.g. cd build/release/libs/formats.
    file(RELATIVE_PATH rel_data ${CMAKE_CURRENT_BINARY_DIR} ${test_dir}/data)
    file(RELATIVE_PATH rel_source ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target}_tests PRIVATE
      HM_TEST_DATA_DIR="${rel_data}" HM_SOURCE_DIR="${rel_source}" ${MODULE_TEST_DEFS})
    # One CTest entry per test binary: starting a process per test case
    # costs more than most cases under the sanitizers.
    if(MODULE_TEST_SPLIT)
      hm_split_tests(${target} ${target}_tests ${tests})
      set(entries ${HM_SPLIT_TESTS})
      # The entries answer to the binary's name too (scripts/test MODULE).
      list(APPEND MODULE_TEST_LABELS ${target})
    else()
      add_test(NAME ${target} COMMAND ${target}_tests --gtest_brief=1)
      set(entries ${target})
    endif()
    set_property(GLOBAL PROPERTY HM_TESTS_${target} ${entries})
    set_tests_properties(${entries} PROPERTIES
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT "HM_TEST_DATA_DIR=${test_dir}/data")
    if(MODULE_TEST_LABELS)
      set_tests_properties(${entries} PROPERTIES LABELS "${MODULE_TEST_LABELS}")
    endif()
    if(MODULE_TEST_SERIAL)
      set_tests_properties(${entries} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endif()
endfunction()

function(hm_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  set(lib hm_${name})
  add_library(${lib} INTERFACE)
  add_library(hm::${name} ALIAS ${lib})
  target_include_directories(${lib} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)

  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*)
  list(SORT entries)
  foreach(dir ${entries})
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    file(GLOB own_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(own_srcs OR EXISTS ${dir}/module.cmake)
      hm_module(${name} ${dir} "" ${A_DEPS})
      continue()
    endif()
    # A group: each folder under it is a module.
    get_filename_component(group ${dir} NAME)
    file(GLOB members LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
    list(SORT members)
    foreach(member ${members})
      if(IS_DIRECTORY ${member})
        hm_module(${name} ${member} ${group} ${A_DEPS})
      endif()
    endforeach()
  endforeach()
endfunction()
