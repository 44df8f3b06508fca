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
# Where HM_MERGE_MODULES is on (the default), the modules' code goes into one
# library per group instead (see hm_merged_code) and hm_<lib>_<module> is an
# INTERFACE target that links it; every module still compiles as a unit of
# its own.

# hm_write_if_changed(FILE CONTENT): writes a generated file only when its
# content changes, so that a configure run rebuilds nothing.
function(hm_write_if_changed file content)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
endfunction()

# hm_unity(TARGET SOURCES...): compiles a target's sources as one translation
# unit, so that the headers they share are parsed once instead of once per
# file (most of a file's compile time here). The unity file lives in the build
# tree and names the sources by paths relative to itself, so that it reads the
# same in every clone and the compiler cache still hits across clones.
function(hm_unity target)
  hm_unity_named(${target} ${target} ${ARGN})
endfunction()

# hm_unity_named(TARGET NAME SOURCES...): hm_unity with a unit named for NAME.
function(hm_unity_named target name)
  set(srcs ${ARGN})
  list(LENGTH srcs n)
  if(NOT HM_UNITY OR n LESS 2)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(file ${dir}/${name}.cpp)
  set(content "// Generated: the sources of ${name} as one translation unit.\n")
  foreach(src ${srcs})
    file(RELATIVE_PATH rel ${dir} ${src})
    string(APPEND content "#include \"${rel}\"\n")
  endforeach()
  hm_write_if_changed(${file} "${content}")
  set_source_files_properties(${srcs} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${file})
endfunction()

# hm_scan_suites(OUT SOURCES...): the test suites that SOURCES define (TEST,
# TEST_F, TEST_P, TYPED_TEST, TYPED_TEST_P), sorted, each once.
function(hm_scan_suites out)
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
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# The gtest filter patterns of a list of suites: plain, parameterised
# (Prefix/Suite.Name/0) and typed (Suite/0.Name).
function(hm_suite_filter out)
  set(all "")
  foreach(suite ${ARGN})
    string(APPEND all ":${suite}.*:*/${suite}.*:${suite}/*:*/${suite}/*")
  endforeach()
  string(SUBSTRING "${all}" 1 -1 all)
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# hm_merged_tests(LIB): the test binaries of a library's modules that share
# one: a binary per group (hm_<lib>_<group>_tests) and one for the modules
# outside groups (hm_<lib>_tests). A test unit parses and instantiates the
# same headers (gtest, the standard library, the library's model) whatever it
# tests, so that a small module's unit costs several times its own code; the
# binary compiles its modules' tests as a few units of about
# HM_TEST_UNIT_BYTES of source each (about a quarter of the CPU time of one
# unit per module, in both passes).
#
# Each module keeps its CTest entry (hm_<lib>_<module>), which runs the
# binary on the module's own suites, with its labels, its data folder and
# `scripts/test MODULE`; a suite defined in two modules of one binary stops
# the configure step, so that no entry runs another module's tests. A last
# entry per binary (hm_<lib>_<group>.rest) runs every test that no module's
# filter names (a macro that expands to TEST).
function(hm_merged_tests name)
  set(lib hm_${name})
  get_property(keys GLOBAL PROPERTY HM_MERGE_KEYS_${lib})
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    if(key STREQUAL "-")
      set(binary ${lib}_tests)
      set(rest ${lib}.rest)
    else()
      set(binary ${lib}_${key}_tests)
      set(rest ${lib}_${key}.rest)
    endif()
    if(TARGET ${binary})
      message(FATAL_ERROR "${binary}: the test binary of ${name}'s modules '${key}' has the name of a module's own test binary")
    endif()
    get_property(mods GLOBAL PROPERTY HM_MERGE_MODULES_${lib}_${key})
    set(all_srcs "")
    set(dirs "")
    set(links "")
    set(all_suites "")
    set(entries 1)
    foreach(mod IN LISTS mods)
      set(target ${lib}_${mod})
      get_property(srcs GLOBAL PROPERTY HM_MERGE_TESTS_${target})
      get_property(test_dir GLOBAL PROPERTY HM_MERGE_DIR_${target})
      get_property(mod_links GLOBAL PROPERTY HM_MERGE_LINK_${target})
      list(APPEND all_srcs ${srcs})
      list(APPEND dirs ${test_dir})
      list(APPEND links ${mod_links})
      # HM_TEST_DATA_DIR is relative to the test's working directory (the
      # library's folder in the build tree), as for a binary of its own.
      file(RELATIVE_PATH rel_data ${CMAKE_CURRENT_BINARY_DIR} ${test_dir}/data)
      set_source_files_properties(${srcs} PROPERTIES HM_UNIT_PREAMBLE
        "#undef HM_TEST_DATA_DIR\n#define HM_TEST_DATA_DIR \"${rel_data}\"\n")
      # The module's entry.
      hm_scan_suites(suites ${srcs})
      foreach(suite IN LISTS suites)
        if(suite IN_LIST all_suites)
          message(FATAL_ERROR "${test_dir}: test suite ${suite} is also defined by another module of ${binary}; give it a name of its own")
        endif()
      endforeach()
      list(APPEND all_suites ${suites})
      if(NOT suites)
        message(WARNING "${test_dir}: no test suite found; its tests run in ${rest}")
        continue()
      endif()
      hm_suite_filter(filter ${suites})
      add_test(NAME ${target} COMMAND ${binary} --gtest_brief=1 --gtest_filter=${filter})
      math(EXPR entries "${entries} + 1")
      set_property(GLOBAL PROPERTY HM_TESTS_${target} ${target})
      # HM_TEST_BINARY tells scripts/test which binary to build for the entry.
      set_tests_properties(${target} PROPERTIES
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        ENVIRONMENT "HM_TEST_DATA_DIR=${test_dir}/data;HM_TEST_BINARY=${binary}")
      get_property(labels GLOBAL PROPERTY HM_MERGE_LABELS_${target})
      if(labels)
        set_tests_properties(${target} PROPERTIES LABELS "${labels}")
      endif()
    endforeach()
    hm_write_units(units ${binary} ${HM_TEST_UNIT_BYTES} ${all_srcs})
    add_executable(${binary} ${units} ${all_srcs})
    set_source_files_properties(${all_srcs} PROPERTIES HEADER_FILE_ONLY ON)
    target_include_directories(${binary} PRIVATE ${dirs})
    hm_test_compile_options(${binary})
    list(REMOVE_DUPLICATES links)
    hm_static_choice(links ${links})
    target_link_libraries(${binary} PRIVATE ${links} GTest::gtest GTest::gmock GTest::gtest_main)
    if(HM_SHARED_MODULES AND HM_STATIC_TEST_ENTRIES GREATER 0 AND entries GREATER_EQUAL HM_STATIC_TEST_ENTRIES)
      # CTest starts it once per entry: it links the archives, as the
      # product does (see hm_executable and HM_STATIC_TEST_ENTRIES).
      set_target_properties(${binary} PROPERTIES HM_STATIC_LINK ON)
      target_link_options(${binary} PRIVATE -no-pie)
    endif()
    file(RELATIVE_PATH rel_source ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${binary} PRIVATE HM_SOURCE_DIR="${rel_source}")

    hm_suite_filter(filter ${all_suites})
    add_test(NAME ${rest} COMMAND ${binary} --gtest_brief=1 --gtest_filter=-${filter})
    set_tests_properties(${rest} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      ENVIRONMENT HM_TEST_BINARY=${binary})
    if(NOT key STREQUAL "-")
      set_tests_properties(${rest} PROPERTIES LABELS ${lib}_${key})
    endif()
  endforeach()
endfunction()

# hm_write_units(OUT NAME BYTES SOURCES...): writes the units that compile
# SOURCES (in the order given) in groups of about BYTES of source each, as
# build-tree files <NAME>_<i>.cpp that include them by relative paths (the
# same in every clone, so that the compiler cache hits across clones); a
# source's HM_UNIT_PREAMBLE property goes before its include. A unit is
# rewritten only when it changes, so that a configure run rebuilds nothing.
# Sets OUT to the units' paths.
function(hm_write_units out name bytes)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
  set(units "")
  set(content "")
  set(size_sum 0)
  set(index 0)
  foreach(src IN LISTS ARGN)
    file(SIZE ${src} size)
    if(size_sum GREATER 0 AND size_sum GREATER_EQUAL bytes)
      hm_write_unit(${dir}/${name}_${index}.cpp ${name} "${content}")
      list(APPEND units ${dir}/${name}_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(content "")
      set(size_sum 0)
    endif()
    get_source_file_property(preamble ${src} HM_UNIT_PREAMBLE)
    if(preamble)
      string(APPEND content "${preamble}")
    endif()
    file(RELATIVE_PATH rel ${dir} ${src})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR size_sum "${size_sum} + ${size}")
  endforeach()
  hm_write_unit(${dir}/${name}_${index}.cpp ${name} "${content}")
  list(APPEND units ${dir}/${name}_${index}.cpp)
  set(${out} ${units} PARENT_SCOPE)
endfunction()

function(hm_write_unit file name content)
  hm_write_if_changed(${file} "// Generated: sources of ${name} as one translation unit.\n${content}")
endfunction()

# hm_unity_chunks(TARGET BYTES SOURCES...): compiles a target's sources as
# units of about BYTES of source each, for targets whose files each parse the
# same heavy headers but are too many for one unit (the benchmark
# executables).
function(hm_unity_chunks target bytes)
  set(srcs ${ARGN})
  list(LENGTH srcs n)
  if(NOT HM_UNITY OR n LESS 2)
    return()
  endif()
  hm_write_units(units ${target} ${bytes} ${srcs})
  set_source_files_properties(${srcs} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${units})
endfunction()

# hm_split_tests(TEST TARGET SOURCES...): the CTest entries of a test binary
# split by test suite. Each suite that SOURCES define (TEST, TEST_F, TEST_P,
# TYPED_TEST, TYPED_TEST_P) gets an entry TEST.<suite> that runs the binary on
# that suite alone, so that a suite's shared set-up (a static run, a
# SetUpTestSuite) still runs once. A last entry, TEST.rest, runs every test
# that none of the others names, so that a test the scan cannot see (a macro
# that expands to TEST) still runs. Sets HM_SPLIT_TESTS to the entries' names.
function(hm_split_tests test target)
  hm_scan_suites(suites ${ARGN})
  set(names "")
  set(all "")
  foreach(suite ${suites})
    hm_suite_filter(patterns ${suite})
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

# hm_optimized_code(TARGET LIB): the further flags of LIB's code where LIB is
# one of HM_OPTIMIZED_CODE (see cmake/HmOptions.cmake).
function(hm_optimized_code target lib)
  if(lib IN_LIST HM_OPTIMIZED_CODE)
    target_compile_options(${target} PRIVATE ${HM_OPTIMIZED_CODE_OPTIONS})
  endif()
endfunction()

# hm_merged_code(LIB): the code of a library's modules in one library per
# group (static, or shared where HM_SHARED_MODULES is on) instead of one per
# module, and one more for the modules outside groups: the sanitizer build
# links a few shared libraries instead of one per module, and the release
# build archives a few. Each module name stays an INTERFACE target that links
# its code's library, so that it keeps working wherever a module is named
# (MODULE_DEPS, MODULE_LINK, the tests, other libraries). Groups that use each
# other in a circle (a module of one uses a module of the other, and the
# other way round) share one library, as shared libraries cannot be circular.
#
# Each module compiles as a unit of its own, as hm_unity writes it. In a
# library marked MERGED_UNITS (hm_library), its sources compile instead as
# units of about HM_CODE_UNIT_BYTES of source, several modules to a unit, so
# that a small module no longer parses the standard library, fmt/spdlog and
# its library's model headers on its own (about half the CPU time of such a
# library's compiles). Two modules' helpers of one name in unnamed namespaces
# (or static) would then share a unit, where a second overload is picked
# silently where it matches better: scripts/unit-names lists such names, and
# the build stops before the units compile while there is one.
function(hm_merged_code name)
  set(lib hm_${name})
  get_property(mods GLOBAL PROPERTY HM_CODE_MODULES_${lib})
  if(NOT mods)
    return()
  endif()
  # The keys (groups, and "-" for the modules outside groups) by index.
  set(keys "")
  foreach(mod IN LISTS mods)
    get_property(key GLOBAL PROPERTY HM_CODE_KEY_${lib}_${mod})
    if(NOT key IN_LIST keys)
      list(APPEND keys ${key})
    endif()
    list(FIND keys ${key} index)
    set(key_of_${mod} ${index})
  endforeach()
  list(LENGTH keys n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    set(reach_${i} ${i})
  endforeach()
  # What each key uses of the others: its modules' MODULE_DEPS, and a
  # MODULE_LINK that names a module of this library.
  foreach(mod IN LISTS mods)
    get_property(deps GLOBAL PROPERTY HM_CODE_DEPS_${lib}_${mod})
    get_property(links GLOBAL PROPERTY HM_CODE_LINK_${lib}_${mod})
    foreach(link IN LISTS links)
      if(link MATCHES "^${lib}_(.+)$" AND CMAKE_MATCH_1 IN_LIST mods)
        list(APPEND deps ${CMAKE_MATCH_1})
      endif()
    endforeach()
    foreach(dep IN LISTS deps)
      if(DEFINED key_of_${dep})
        list(APPEND reach_${key_of_${mod}} ${key_of_${dep}})
      endif()
    endforeach()
  endforeach()
  # Everything each key reaches, step by step until nothing changes.
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    foreach(i RANGE ${last})
      list(REMOVE_DUPLICATES reach_${i})
      set(before ${reach_${i}})
      set(grown ${before})
      foreach(j IN LISTS before)
        list(APPEND grown ${reach_${j}})
      endforeach()
      list(REMOVE_DUPLICATES grown)
      set(reach_${i} ${grown})
      list(LENGTH before nb)
      list(LENGTH grown na)
      if(NOT nb EQUAL na)
        set(changed TRUE)
      endif()
    endforeach()
  endwhile()
  # A library per set of keys that reach each other.
  foreach(i RANGE ${last})
    if(DEFINED comp_of_${i})
      continue()
    endif()
    set(members "")
    foreach(j IN LISTS reach_${i})
      if(i IN_LIST reach_${j})
        list(APPEND members ${j})
      endif()
    endforeach()
    list(SORT members COMPARE NATURAL)
    set(comp_name "")
    set(has_rest FALSE)
    foreach(j IN LISTS members)
      list(GET keys ${j} key)
      if(key STREQUAL "-")
        set(has_rest TRUE)
      else()
        string(APPEND comp_name "_${key}")
      endif()
    endforeach()
    if(has_rest OR n EQUAL 1)
      set(comp ${lib}_code)
    else()
      set(comp ${lib}${comp_name}_code)
    endif()
    if(TARGET ${comp})
      message(FATAL_ERROR "${comp}: the code library of ${name}'s modules has the name of another target")
    endif()
    foreach(j IN LISTS members)
      set(comp_of_${j} ${comp})
    endforeach()
    list(APPEND comps ${comp})
  endforeach()

  set(bytes 0)
  if(HM_LIBRARY_MERGED_UNITS AND HM_CODE_UNIT_BYTES GREATER 0)
    set(bytes ${HM_CODE_UNIT_BYTES})
    if(HM_LIBRARY_MAX_UNIT_BYTES AND HM_LIBRARY_MAX_UNIT_BYTES LESS bytes)
      set(bytes ${HM_LIBRARY_MAX_UNIT_BYTES})
    endif()
  endif()
  foreach(comp IN LISTS comps)
    set(units "")
    set(srcs "")
    set(own "")
    set(dirs "")
    set(links "")
    set(comp_mods "")
    foreach(mod IN LISTS mods)
      if(NOT comp_of_${key_of_${mod}} STREQUAL comp)
        continue()
      endif()
      list(APPEND comp_mods ${mod})
      get_property(mod_srcs GLOBAL PROPERTY HM_CODE_SRCS_${lib}_${mod})
      get_property(dir GLOBAL PROPERTY HM_CODE_DIR_${lib}_${mod})
      get_property(deps GLOBAL PROPERTY HM_CODE_DEPS_${lib}_${mod})
      get_property(mod_links GLOBAL PROPERTY HM_CODE_LINK_${lib}_${mod})
      # A source that the build writes compiles on its own.
      set(plain "")
      set(mod_generated "")
      foreach(src IN LISTS mod_srcs)
        get_source_file_property(generated ${src} GENERATED)
        if(generated OR NOT EXISTS ${src})
          list(APPEND mod_generated ${src})
        else()
          list(APPEND plain ${src})
        endif()
      endforeach()
      if(bytes GREATER 0)
        list(APPEND srcs ${plain})
        list(APPEND own ${mod_generated})
        list(APPEND dirs ${dir})
      else()
        # A unit per module, as hm_unity writes it, in an object library of
        # the module's own that sees what the module's library saw: the
        # same compile lines, the same objects.
        set(objects ${lib}_${mod}_objects)
        add_library(${objects} OBJECT ${mod_srcs})
        target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${dir})
        # A module of the same library (MODULE_DEPS, or named in MODULE_LINK)
        # is its object library, not the library these objects go into.
        set(used "")
        foreach(link IN LISTS mod_links)
          set(link_comp "")
          if(link MATCHES "^${lib}_(.+)$")
            set(link_mod ${CMAKE_MATCH_1})
            if(DEFINED key_of_${link_mod})
              set(link_comp ${comp_of_${key_of_${link_mod}}})
            endif()
          endif()
          if(link_comp STREQUAL comp)
            list(APPEND used ${link}_objects)
          else()
            list(APPEND used ${link})
          endif()
        endforeach()
        list(APPEND used hm_fmt)
        foreach(dep IN LISTS deps)
          if(DEFINED key_of_${dep} AND comp_of_${key_of_${dep}} STREQUAL comp)
            list(APPEND used ${lib}_${dep}_objects)
          else()
            list(APPEND used ${lib}_${dep})
          endif()
        endforeach()
        target_link_libraries(${objects} PUBLIC ${used})
        if(HM_SHARED_MODULES)
          # What a shared library of the module's own defined.
          set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON)
          target_compile_definitions(${objects} PRIVATE ${lib}_${mod}_EXPORTS)
        endif()
        hm_optimized_code(${objects} ${name})
        hm_unity_named(${objects} ${lib}_${mod} ${plain})
        list(APPEND own $<TARGET_OBJECTS:${objects}>)
      endif()
      foreach(dep IN LISTS deps)
        list(APPEND links ${lib}_${dep})
      endforeach()
      list(APPEND links ${mod_links})
    endforeach()
    # What the library's own modules give needs no link.
    set(outside "")
    foreach(link IN LISTS links)
      if(link MATCHES "^${lib}_(.+)$" AND CMAKE_MATCH_1 IN_LIST comp_mods)
        continue()
      endif()
      list(APPEND outside ${link})
    endforeach()
    list(REMOVE_DUPLICATES outside)
    hm_static_choice(outside ${outside})
    if(srcs)
      hm_write_units(comp_units ${comp} ${bytes} ${srcs})
      list(APPEND units ${comp_units})
      set_source_files_properties(${srcs} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    add_library(${comp} ${HM_MODULE_KIND} ${units} ${srcs} ${own})
    hm_optimized_code(${comp} ${name})
    if(srcs)
      # Before the units compile, and again whenever a source changes:
      # no name that two modules define for themselves (scripts/unit-names).
      set(stamp ${CMAKE_CURRENT_BINARY_DIR}/unity/${comp}.names)
      add_custom_command(OUTPUT ${stamp}
        COMMAND ${HM_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/unit-names ${dirs}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${srcs} ${CMAKE_SOURCE_DIR}/scripts/unit-names
        COMMENT "Checking that the modules of ${comp} name their own helpers apart"
        VERBATIM)
      add_custom_target(${comp}_names DEPENDS ${stamp})
      add_dependencies(${comp} ${comp}_names)
    endif()
    target_include_directories(${comp} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${dirs})
    target_link_libraries(${comp} PUBLIC ${outside} hm_fmt)
    set(code ${comp})
    if(HM_SHARED_MODULES)
      # The same objects as an archive, for the executables that link
      # statically (see hm_executable): its own units and the modules'
      # object libraries it is made of; nothing compiles twice.
      set(objects $<TARGET_OBJECTS:${comp}>)
      foreach(src IN LISTS own)
        if(src MATCHES "^\\$<TARGET_OBJECTS:")
          list(APPEND objects ${src})
        endif()
      endforeach()
      add_library(${comp}_static STATIC EXCLUDE_FROM_ALL ${objects})
      set_target_properties(${comp}_static PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/static)
      target_include_directories(${comp}_static PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_link_libraries(${comp}_static PUBLIC ${outside} hm_fmt)
      # Decided by the target that links, through every module between.
      set(code $<IF:$<BOOL:$<TARGET_PROPERTY:HM_STATIC_LINK>>,${comp}_static,${comp}>)
    endif()
    foreach(mod IN LISTS comp_mods)
      target_link_libraries(${lib}_${mod} INTERFACE ${code})
    endforeach()
  endforeach()
endfunction()

# hm_test_compile_options(TARGET): the flags of a test binary's own sources
# (HM_TEST_OPTIMIZE, HM_TEST_COMPILE_OPTIONS); hm_link_code_first tells the
# test binaries by them. HM_TEST_UNDER_SANITIZERS tells a test that the code
# it runs is checked (a test's own sources may compile without the checks,
# where the compiler's own macro of them is not defined).
function(hm_test_compile_options target)
  if(HM_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE ${HM_TEST_OPTIMIZE})
  endif()
  if(HM_SANITIZE)
    target_compile_definitions(${target} PRIVATE HM_TEST_UNDER_SANITIZERS)
  endif()
  if(HM_TEST_COMPILE_OPTIONS)
    target_compile_options(${target} PRIVATE ${HM_TEST_COMPILE_OPTIONS})
  endif()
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
  # The key of the module's group in the merged code and tests ("-": the
  # modules outside groups).
  if(group)
    set(key ${group})
  else()
    set(key "-")
  endif()
  if(HM_MERGE_MODULES AND HM_UNITY AND NOT MODULE_NO_UNITY)
    # The module's code compiles in its library's merged code (see
    # hm_merged_code); its name stays a target that links it.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    set_property(GLOBAL APPEND PROPERTY HM_CODE_MODULES_${lib} ${mod})
    set_property(GLOBAL PROPERTY HM_CODE_KEY_${target} ${key})
    set_property(GLOBAL PROPERTY HM_CODE_SRCS_${target} ${srcs})
    set_property(GLOBAL PROPERTY HM_CODE_DIR_${target} ${dir})
    set_property(GLOBAL PROPERTY HM_CODE_DEPS_${target} ${MODULE_DEPS})
    set_property(GLOBAL PROPERTY HM_CODE_LINK_${target} ${ARGN} ${MODULE_LINK})
  else()
    add_library(${target} ${HM_MODULE_KIND} ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${dir})
    set(links ${ARGN} ${MODULE_LINK})
    foreach(dep ${MODULE_DEPS})
      list(APPEND links ${lib}_${dep})
    endforeach()
    hm_static_choice(links ${links})
    target_link_libraries(${target} PUBLIC ${links} hm_fmt)
    hm_optimized_code(${target} ${name})
    if(NOT MODULE_NO_UNITY)
      hm_unity(${target} ${srcs})
    endif()
    if(HM_SHARED_MODULES)
      # Its objects as an archive too (see hm_merged_code).
      add_library(${target}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${target}>)
      set_target_properties(${target}_static PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/static)
      target_include_directories(${target}_static PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
      target_link_libraries(${target}_static PUBLIC ${links} hm_fmt)
    endif()
  endif()
  target_link_libraries(${lib} INTERFACE ${target})

  if(group)
    set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/${group}/${mod})
    list(APPEND MODULE_TEST_LABELS ${lib}_${group})
  else()
    set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/${mod})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${test_dir}/*_test.cpp)
  # Most modules' tests join the test binary of their group (see
  # hm_merged_tests); a module whose tests need a binary of their own (split
  # by suite, run alone, compiled file by file, or with definitions of their
  # own) keeps one.
  if(HM_TESTS AND tests AND HM_MERGE_TESTS AND NOT (MODULE_TEST_SPLIT OR MODULE_TEST_SERIAL
      OR MODULE_NO_UNITY OR MODULE_TEST_DEFS))
    # TESTS_TOGETHER (hm_library): one test binary for the whole library.
    set(test_key ${key})
    if(HM_LIBRARY_TESTS_TOGETHER)
      set(test_key "-")
    endif()
    set_property(GLOBAL APPEND PROPERTY HM_MERGE_KEYS_${lib} ${test_key})
    set_property(GLOBAL APPEND PROPERTY HM_MERGE_MODULES_${lib}_${test_key} ${mod})
    set_property(GLOBAL PROPERTY HM_MERGE_TESTS_${target} ${tests})
    set_property(GLOBAL PROPERTY HM_MERGE_DIR_${target} ${test_dir})
    set_property(GLOBAL PROPERTY HM_MERGE_LINK_${target} ${target} ${MODULE_TEST_LINK})
    set_property(GLOBAL PROPERTY HM_MERGE_LABELS_${target} ${MODULE_TEST_LABELS})
  elseif(HM_TESTS AND tests)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${test_dir})
    hm_test_compile_options(${target}_tests)
    if(NOT MODULE_NO_UNITY)
      hm_unity(${target}_tests ${tests})
    endif()
    hm_static_choice(test_links ${target} ${MODULE_TEST_LINK})
    target_link_libraries(${target}_tests PRIVATE ${test_links} GTest::gtest GTest::gmock GTest::gtest_main)
    if(HM_SHARED_MODULES AND (MODULE_TEST_SPLIT OR (HM_STATIC_TEST_ENTRIES GREATER 0 AND HM_STATIC_TEST_ENTRIES LESS_EQUAL 1)))
      # Its entries start it once per suite (or every test binary links the
      # archives, see HM_STATIC_TEST_ENTRIES): it links the archives, as the
      # product does (see hm_executable).
      set_target_properties(${target}_tests PROPERTIES HM_STATIC_LINK ON)
      target_link_options(${target}_tests PRIVATE -no-pie)
    endif()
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

# hm_library(LIB [DEPS targets...] [MERGED_UNITS [MAX_UNIT_BYTES N]] [TESTS_TOGETHER]):
# MERGED_UNITS compiles the library's code as units of several modules (see
# hm_merged_code), of at most MAX_UNIT_BYTES where HM_CODE_UNIT_BYTES is more
# (for a library whose sources do not yet compile together in larger units);
# TESTS_TOGETHER puts the tests of all its modules, whatever
# their groups, in one test binary (hm_<lib>_tests), for a library whose groups
# sort its code by layer but whose few tests share their headers (the test
# kit). Each module keeps its entry and its group's label.
function(hm_library name)
  cmake_parse_arguments(A "MERGED_UNITS;TESTS_TOGETHER" "MAX_UNIT_BYTES" "DEPS" ${ARGN})
  set(HM_LIBRARY_TESTS_TOGETHER ${A_TESTS_TOGETHER})
  set(HM_LIBRARY_MERGED_UNITS ${A_MERGED_UNITS})
  set(HM_LIBRARY_MAX_UNIT_BYTES ${A_MAX_UNIT_BYTES})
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
  hm_merged_code(${name})
  hm_merged_tests(${name})
  if(HM_SANITIZE AND HM_TESTS)
    # After the rest of the folder's CMakeLists, which may still change labels.
    cmake_language(DEFER CALL hm_determinism_without_fma)
  endif()
endfunction()

# hm_determinism_without_fma(): the entries of this folder labelled
# determinism run with glibc's AVX2/FMA code paths off, in the sanitizer
# build. They compare with kept expected values, and glibc's maths routines
# give other results on processors without FMA; the tunable changes only
# which of glibc's routines run, the same in either build, so that the
# sanitizer pass runs them without AVX2/FMA in place of a third run of the
# release build (scripts/test). Every entry so labelled also runs in the
# sanitizer pass.
function(hm_determinism_without_fma)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} LABELS labels)
    if(labels AND "determinism" IN_LIST labels)
      set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA)
    endif()
  endforeach()
endfunction()

# hm_static_choice(OUT ITEMS...): the link items ITEMS where each library of
# the project that has an archive twin (<name>_static, see hm_module) becomes
# a choice between the two, made by the target that links (HM_STATIC_LINK).
function(hm_static_choice out)
  set(result "")
  foreach(item IN LISTS ARGN)
    if(HM_SHARED_MODULES AND item MATCHES "^[A-Za-z0-9_]+$")
      list(APPEND result "$<IF:$<AND:$<BOOL:$<TARGET_PROPERTY:HM_STATIC_LINK>>,$<TARGET_EXISTS:${item}_static>>,${item}_static,${item}>")
    else()
      list(APPEND result ${item})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# hm_executable(NAME SOURCES... LINKS targets...): an executable of the
# product that links LINKS. Where HM_SHARED_MODULES is on (the sanitizer
# build), it links the archives of the modules' code instead of their shared
# libraries (the same objects, see hm_merged_code), as a non-PIE executable:
# the tests start the product about a hundred times, and loading the
# instrumented shared libraries took the dynamic loader about a second of CPU
# time at each start (millions of relocations of their data), which a
# non-PIE executable has resolved when it links. The test binaries keep the
# shared libraries, except the merged ones that CTest starts many times
# (HM_STATIC_TEST_ENTRIES) and those split by suite.
function(hm_executable name)
  cmake_parse_arguments(A "" "" "LINKS" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_LINKS})
  if(HM_SHARED_MODULES)
    set_target_properties(${name} PROPERTIES HM_STATIC_LINK ON)
    target_link_options(${name} PRIVATE -no-pie)
  endif()
endfunction()

# hm_link_code_first(): every test binary reads the project's archives that it
# links (the modules' code, the test kit's) whole, ahead of its own objects.
# The test units compile unoptimised (HM_TEST_OPTIMIZE) and emit their own
# copies of every inline and template function of the product's headers that
# they use; the linker keeps the first copy of such a function that it reads,
# and it reads the test objects before any archive member that they pull in,
# so the product's own calls of those functions (the save tree's copies and
# destructors inside every town digest, among many) ran the
# unoptimised copies. Read whole and first, the archives' optimised copies win.
# Every entry of a pass run with the old and the new binaries alternated, CPU
# seconds of each entry's processes, on a machine loaded 7 to 22 on 8 cores:
# release 609.9 -> 567.8 (sim 11.2 -> 8.3, ui 7.8 -> 2.2, app gameplay
# 47.3 -> 43.5), sanitizers 2,482.8 -> 2,363.3 (sim 77.7 -> 51.3, ui
# 54.3 -> 29.0, app gameplay 281.3 -> 249.3); the native tests, whose time is
# mostly the executable's, moved within the noise, as did the app and core
# tests. lld links them no slower; the binaries are 2.6 % (release) and 4 %
# (sanitizers) larger.
# Where modules are shared libraries (the sanitizer build), only the test
# binaries that link the archives (HM_STATIC_LINK) can be helped this way;
# nothing is done where the tests compile with the product's own flags.
function(hm_link_code_first)
  if(NOT HM_TEST_OPTIMIZE)
    return()
  endif()
  hm_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(options ${t} COMPILE_OPTIONS)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT "${HM_TEST_OPTIMIZE}" IN_LIST options)
      continue()
    endif()
    get_target_property(static ${t} HM_STATIC_LINK)
    if(HM_SHARED_MODULES AND NOT static)
      continue()
    endif()
    hm_linked_archives(${t} ${static} archives)
    if(archives)
      set(files "")
      foreach(a ${archives})
        list(APPEND files $<TARGET_FILE:${a}>)
      endforeach()
      target_link_options(${t} PRIVATE LINKER:--whole-archive ${files} LINKER:--no-whole-archive)
    endif()
  endforeach()
endfunction()

# hm_linked_archives(TARGET STATIC OUT): the project's static libraries that
# TARGET links, directly or through other targets, in the order first reached;
# a link that a generator expression chooses between a module's shared library
# and its archive (hm_static_choice) is taken as the archive where STATIC is on.
function(hm_linked_archives target static out)
  set(seen "")
  set(found "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue l)
    set(names "")
    if(l MATCHES "\\$<")
      string(REGEX MATCHALL "[A-Za-z0-9_.:+-]+" candidates "${l}")
      foreach(n ${candidates})
        if(TARGET ${n} AND NOT n MATCHES "_static$")
          if(static AND TARGET ${n}_static)
            list(APPEND names ${n}_static)
          else()
            list(APPEND names ${n})
          endif()
        endif()
      endforeach()
    else()
      string(REGEX REPLACE "::@.*$" "" l "${l}")
      if(TARGET ${l})
        list(APPEND names ${l})
      endif()
    endif()
    foreach(n ${names})
      get_target_property(aliased ${n} ALIASED_TARGET)
      if(aliased)
        set(n ${aliased})
      endif()
      if(n IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${n})
      get_target_property(imported ${n} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(ntype ${n} TYPE)
      if(ntype STREQUAL "STATIC_LIBRARY")
        list(APPEND found ${n})
      endif()
      set(links "")
      if(NOT ntype STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${n} LINK_LIBRARIES)
      endif()
      get_target_property(ilinks ${n} INTERFACE_LINK_LIBRARIES)
      foreach(x ${links} ${ilinks})
        if(x)
          list(APPEND queue ${x})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
