# The game screen's keys and mouse: held flags, modal gates, windows dragged
# by their titles, the placing click, the action keys, Cancel and MouseRight.
# It reads the game screen's record through its header; the screen calls it.
set(MODULE_DEPS utility entity_ui toolbar_actions drag placement pointer save_dialog camera follow commands hud toolbar pause_menu assets view audio loops game options mods)
set(MODULE_LINK hm_audio_effects hm_audio_scene hm_sim_driver hm_ui_tree hm_session_lockstep hm_session_recording
    hm_sim_base hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers hm_testkit_ui hm_testkit_pkg)
