# The game camera's control: steering, zoom and tilt, and the jumps to a cell
# or an entity. It reads the game screen's record through its header; the
# frame and the input mapping call it.
set(MODULE_DEPS assets view audio loops game settings)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_base hm_sim_model hm_game_model hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_headers)
