# The probe's JSON writer and reader and the timed inputs' parsers are built
# into the target itself: the application's libraries are not part of the
# fuzz build.
find_package(nlohmann_json 3.10 REQUIRED)
set(FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/apps/game/src/probe/json.cpp
                                    ${CMAKE_SOURCE_DIR}/apps/game/src/native/boot/timed_input_parse.cpp)
# Camera options reach the picking tool's header, which names the simulation's
# commands and the renderer's maths; only their headers are needed.
set(FUZZ_INCLUDE ${CMAKE_SOURCE_DIR}/apps/game/include ${CMAKE_SOURCE_DIR}/libs/gfx/include
                 ${CMAKE_SOURCE_DIR}/libs/sim/include)
set(FUZZ_LINK hm_ui_text hm_game_model hm_core_base hm_fmt nlohmann_json::nlohmann_json)
