# The HUD of the running town; it reads the game screen's record through its
# header, and the screen and the frame call it.
set(MODULE_DEPS utility assets view audio loops game)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_model hm_game_life hm_game_stock hm_game_model hm_sim_base hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers)
