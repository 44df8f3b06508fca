# The settings text code is built into the target itself: the application's
# libraries are not part of the fuzz build.
target_sources(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/game/src/settings/text.cpp)
target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/apps/game/include)
set(FUZZ_LINK hm_fmt)
