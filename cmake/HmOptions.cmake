# Compiler flags shared by every target, and the third-party libraries.
set(HM_WARNINGS -Wall -Wextra -Wpedantic)
add_compile_options(${HM_WARNINGS} -ffp-contract=off)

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
