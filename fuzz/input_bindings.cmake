# The settings store and the bindings' settings form are built into the
# target itself: the application's libraries are not part of the fuzz build.
set(FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/apps/game/src/settings/text.cpp
                                    ${CMAKE_SOURCE_DIR}/apps/game/src/settings/input_bindings.cpp)
set(FUZZ_INCLUDE ${CMAKE_SOURCE_DIR}/apps/game/include)
set(FUZZ_LINK hm_core_base hm_fmt)
