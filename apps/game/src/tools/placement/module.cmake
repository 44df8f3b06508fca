# The game screen's tools: choosing and cancelling the active tool, and the
# placement tool's preview. It reads the game screen's record through its
# header; the commands, the frame, the script and the input mapping call it.
set(MODULE_DEPS pointer overlay commands create_bar gfx assets view audio loops game settings)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_driver hm_sim_persist hm_sim_base hm_sim_model
    hm_game_model hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_frame hm_app_native hm_formats_datagen hm_testkit_gameworld hm_testkit_headers)
