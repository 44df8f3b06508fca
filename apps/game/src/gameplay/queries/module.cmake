# The game screen's answers to the harness's probe queries (camera, town,
# stock, animals, citizens, buildings, audio) and the tallies by name inside them.
# It reads the game screen's record through its header; the screen calls it.
find_package(nlohmann_json 3.10 REQUIRED)
set(MODULE_DEPS probe hud assets view audio loops game)
set(MODULE_LINK nlohmann_json::nlohmann_json hm_sim_base hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_app_probe hm_testkit_gameworld hm_testkit_headers)
