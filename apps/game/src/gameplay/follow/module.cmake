# Following a citizen: the follow dialog and the per-update step that keeps
# the camera on the citizen. It reads the game screen's record through its
# header; the frame and the UI routing call it.
set(MODULE_DEPS entity_ui assets view audio loops game settings)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_base hm_sim_model hm_game_model hm_ui_tree
    hm_ui_resources hm_ui_dialog hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_formats_datagen hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
