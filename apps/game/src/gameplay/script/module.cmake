# The game screen's script commands: the harness drives a running game the
# way a player would, through the screen's one door for player commands. It
# reads the game screen's record through its header; the screen calls it.
set(MODULE_DEPS tutorial pointer placement commands hud toolbar_actions assets view audio loops game)
set(MODULE_LINK hm_sim_driver hm_sim_base hm_game_model hm_game_events hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers)
