# Compiler flags shared by every target, and the third-party libraries.
# Results and errors are values marked [[nodiscard]]: one left unread does
# not compile.
set(HM_WARNINGS -Wall -Wextra -Wpedantic -Werror=unused-result)
add_compile_options(${HM_WARNINGS} -ffp-contract=off)

# g++ spends about an eighth of a large unit's compile in its garbage
# collector, which by default runs from a 128 MB heap on. Letting the heap grow
# to 1 GB, and to three times what survives a collection, before collecting
# cut the CPU time of eight of the largest units by 11.6 % (release) and
# 10.6 % (sanitizers), for a quarter to a half more memory (2.8 GB at most, the
# largest sanitizer unit). The objects are the same bytes: the collector
# decides when memory is freed, not what code is made.
set(HM_GCC_GC_PARAMS "--param=ggc-min-expand=200;--param=ggc-min-heapsize=1048576" CACHE STRING
  "g++ garbage-collector settings of every compile (empty: g++'s defaults)")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND HM_GCC_GC_PARAMS)
  add_compile_options(${HM_GCC_GC_PARAMS})
endif()

# The linker: lld when it is installed. On the test binaries it takes about
# half the time of GNU ld (mold measured the same on 2 cores), and links are the
# part of a build that the compiler cache cannot answer. The fuzz build keeps
# its compiler's default.
set(HM_LINKER "lld" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(HM_LINKER AND NOT HM_FUZZ)
  find_program(HM_LINKER_PATH NAMES ld.${HM_LINKER})
  if(HM_LINKER_PATH)
    add_link_options(-fuse-ld=${HM_LINKER})
    if(HM_LINKER STREQUAL "lld")
      # lld links archives without a symbol index; writing one (ar s, ranlib)
      # loads every linker plugin installed, about a second per library here.
      set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcS <TARGET> <LINK_FLAGS> <OBJECTS>")
      set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qS <TARGET> <LINK_FLAGS> <OBJECTS>")
      set(CMAKE_CXX_ARCHIVE_FINISH "")
    endif()
  else()
    message(STATUS "ld.${HM_LINKER} not found: linking with the default linker")
  endif()
endif()

# Modules are static libraries, except where HM_SHARED_MODULES is on: then each
# is a shared library, so that a test binary holds only its own code. The
# sanitizer build uses it, where a static test binary carries a copy of every
# instrumented module it uses (about 40 MB to 140 MB apiece).
# Each module's sources, and each module's tests, compile as one translation
# unit (see hm_unity in HmModules.cmake).
option(HM_UNITY "Compile each module's sources as one translation unit" ON)

# The tests of a group's modules (and of a library's modules outside groups)
# share one test binary, compiled as units of about HM_TEST_UNIT_BYTES of
# test source (see hm_merged_tests in HmModules.cmake). 300 KB against 150 KB
# took a third less compile CPU time on the game's layout and work tests in
# both passes; 500 KB gained little more and took 3.35 GB in one unit.
# Measured and not built: one precompiled header for every test unit (gtest,
# the standard library headers the tests use most, fmt, spdlog,
# nlohmann-json), one per pass and a second with SDL's -D_REENTRANT, without
# which g++ refuses it in the units that link SDL. Nine release test units
# built side by side, one job each, every compile a miss: 88.4 CPU s without
# it, 88.8 with it, and 13 more to build the two headers. g++ maps the 160 MB
# header from its file on 4 KB pages, out of reach of the huge-page preload
# (scripts/hugepages.cpp); read into huge-page memory instead, five small
# units took 22.7 CPU s against 28.1, but the largest one (ui) 22.4 against
# 20.0, and six sanitizer units 90.0 against 93.9, less than the 20 CPU s
# that the two headers cost there. Parsing the shared headers is a few
# seconds of a unit; the rest is the unit's own code. A precompiled header
# also differs from one build to the next, so the compiler cache would answer
# a fresh clone's test units only where it also answered the header.
option(HM_MERGE_TESTS "Build a group's module tests as one test binary" ON)
set(HM_TEST_UNIT_BYTES 300000 CACHE STRING "Test source bytes per unit of a merged test binary")

# Without HM_FUZZ the fuzz targets build into one replay executable, compiled
# as units of about HM_FUZZ_UNIT_BYTES of target source (see fuzz/CMakeLists.txt).
# Measured on 37 targets (106 kB): one unit took 3.0 GB in the sanitizer
# build, two units of about half 2.0 GB for 6 % more CPU time, three 99 CPU s
# against 62 for two in the release build.
set(HM_FUZZ_UNIT_BYTES 60000 CACHE STRING "Fuzz target source bytes per unit of the replay executable")

# The code of a group's modules (and of a library's modules outside groups)
# is one library (see hm_merged_code in HmModules.cmake); OFF: a library per
# module. Each module compiles as a unit of its own, except in the libraries
# marked MERGED_UNITS, whose sources compile as units of about
# HM_CODE_UNIT_BYTES (0: a unit per module there too).
option(HM_MERGE_MODULES "Build a group's modules as one library" ON)
# 240 KB against 120 KB: every MERGED_UNITS library's units built at both
# sizes side by side, one job each, every compile a miss, on a machine loaded
# 8 to 13 on 8 cores. Of the libraries with more than one unit (formats,
# game, gfx, ui: 19 units against 10), release 291.5 -> 239.0 CPU s
# (formats 111 -> 100, game 122 -> 101), sanitizers 443.1 -> 386.9; the
# libraries of one unit at either size compile the same units and gave
# 229 against 219 (the noise of the load). Peak memory of a unit: at most
# 1.4 GB in release and 2.2 GB under the sanitizers at 240 KB (formats),
# against 0.9 and 1.5 GB at 120 KB. Both passes' whole suites ran green on
# it. The game executable's library, measured the same way (load 9 to 19 on
# 8 cores): 13 units at 120 KB against 7 at 240 KB, release 542.7 -> 398.4
# CPU s, sanitizers 662.6 -> 580.6, peak memory of a unit 2.0 -> 2.3 GB in
# release and 2.6 -> 3.2 GB under the sanitizers.
set(HM_CODE_UNIT_BYTES 240000 CACHE STRING "Source bytes per unit of a MERGED_UNITS library (0: a unit per module)")
find_program(HM_PYTHON NAMES python3 REQUIRED)

option(HM_SHARED_MODULES "Build each module as a shared library" OFF)

# Where HM_SHARED_MODULES is on, a merged test binary (see hm_merged_tests in
# HmModules.cmake) with at least this many CTest entries links the archives of
# the modules' code as a non-PIE executable, as the product does (0: none).
# CTest starts such a binary once per entry, and a start that loads the
# instrumented shared libraries spends about half its CPU time in the dynamic
# loader's relocations (the sanitizers' per-site data, written page by page).
# Measured per binary on a busy machine, the start with an empty filter, CPU s:
# hm_app_gameplay_tests 1.54 -> 0.90 (19 entries), hm_formats_tests
# 0.48 -> 0.25 (29), hm_game_work_tests 0.68 -> 0.30 (11); the static link
# costs 0.3 to 4 CPU s more than the shared one. Start x entries less the
# extra link, summed: binaries with 7 entries or more gain 36 CPU s, those
# with fewer lose 8. Packing the libraries' relative relocations (RELR) took
# 4 % off a start instead: the cost is in writing the pages, not in reading
# the relocation tables.
# At 1 every test binary links the archives, those of a module of its own
# too (the sanitizer pass of scripts/test, for HM_TEST_COMPILE_OPTIONS).
set(HM_STATIC_TEST_ENTRIES 7 CACHE STRING
  "Merged test binaries with at least this many CTest entries link the archives where modules are shared (0: none, 1: every test binary)")

# The optimisation of the test binaries' own sources, after the build type's
# flags (empty: the build type's). The release pass of scripts/test builds the
# product at -O2 and the tests' own code at -O0: a test unit compiles in about
# half the CPU time at -O0 (gtest's macros are most of what -O2 works on), test
# units are about two thirds of the release build, and the code under test,
# the modules and their digests, keeps the release flags.
set(HM_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag of the test binaries' own sources (empty: the build type's)")

# Further flags of the test binaries' own sources. The sanitizer pass of
# scripts/test compiles them without the checkers
# (-fno-sanitize=address,undefined; see scripts/lib.sh). UBSan went first:
# it is about a third of a test unit's compile there, and test units are
# most of that build. One unit each, CPU s, the builds side by
# side on a machine loaded 33 on 15 cores: game nature tests 44.9 with both
# checkers, 29.7 without UBSan, 41.6 with ASan's use-after-scope checks off
# instead; ui tests 61.1, 38.7 and 52.7. Every test unit of the pass, each
# compile a miss: 1,992 CPU s with both checkers (the build that filled the
# cache before this change), 1,236 without UBSan (load 20 to 40 on 15 cores).
# The product keeps every check, in its own calls of the inline functions and
# templates that a test unit instantiates as well: that pass links every test
# binary to the archives (HM_STATIC_TEST_ENTRIES 1), read whole ahead of the
# test's objects (hm_link_code_first), so that the linker keeps the product's
# instrumented copy of each such function for every caller, the test's own
# calls included. What runs unchecked is the tests' own code, and a
# test's own calls of header functions that the product's objects hold no
# copy of (instantiated only by tests, or inlined wherever the product calls
# them). The fuzz replay and the test kit compile as the product does.
set(HM_TEST_COMPILE_OPTIONS "" CACHE STRING "Further compile options of the test binaries' own sources")
# Libraries whose code compiles with HM_OPTIMIZED_CODE_OPTIONS after the
# build type's flags. The sanitizer pass of scripts/test builds its product at
# -Og and these at -O2: small libraries of tight numeric loops that the tests
# run for most of their time, where -O2 under the sanitizers pays for its
# compile many times over. Measured there, each a miss, CPU s: terrain's unit
# 25 -> 40 to compile, core's 27 -> 27, audio's 21 -> 32; the four new demo
# games of DemoNewGames (the map generator's surface shading and noise) 71
# and 77 -> 45 and 51 (alternated, two runs each), AutosaveRun (the audio
# scene every frame) 52.6 and 51.0 -> 50.4 and 48.6. formats at -O2 would
# take its four units from 210 to 417 CPU s, more than its tests give back.
set(HM_OPTIMIZED_CODE "" CACHE STRING "Libraries (core;terrain;...) whose code compiles with HM_OPTIMIZED_CODE_OPTIONS")
set(HM_OPTIMIZED_CODE_OPTIONS "-O2" CACHE STRING "Further compile options of the HM_OPTIMIZED_CODE libraries' code")
if(HM_SHARED_MODULES)
  set(HM_MODULE_KIND SHARED)
else()
  set(HM_MODULE_KIND STATIC)
endif()

if(HM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(HM_FUZZ)
  # libFuzzer needs clang; Debian 12's clang only sees std::expected with libc++,
  # and Debian's shared fmt/spdlog are libstdc++ builds, so use them header-only.
  add_compile_options(-stdlib=libc++ -fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-stdlib=libc++ -fsanitize=address,undefined)
  set(HM_TESTS OFF)
endif()

find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
if(HM_FUZZ)
  add_library(hm_fmt INTERFACE)
  target_link_libraries(hm_fmt INTERFACE fmt::fmt-header-only spdlog::spdlog_header_only)
  target_compile_definitions(hm_fmt INTERFACE SPDLOG_HEADER_ONLY)
else()
  add_library(hm_fmt INTERFACE)
  target_link_libraries(hm_fmt INTERFACE fmt::fmt spdlog::spdlog)
endif()

if(HM_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
