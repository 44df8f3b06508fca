# Loading a saved game: the save/load dialog's outcomes, the new game screen
# behind a loading dialog and the mods check of a chosen save. It builds game
# screens, so it sits above the screen module.
set(MODULE_DEPS screen saving loops pause_menu game saves platform)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_persist hm_sim_load hm_mods_packages hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_native hm_testkit_gameworld hm_testkit_headers hm_testkit_pkg)
set(MODULE_TEST_LABELS determinism)
