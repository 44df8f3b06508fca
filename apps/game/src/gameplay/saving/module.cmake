# Saving a running game: its game state with the application's own records,
# and the save file with its summary. The frame calls it; it reads the game
# screen's record through its header.
set(MODULE_DEPS hooks view game)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_persist hm_sim_frame hm_sim_save hm_sim_model hm_formats_save hm_formats_save_tree hm_mods_packages
    hm_hooks_rule_hooks hm_core_base ZLIB::ZLIB)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers hm_testkit_pkg)
set(MODULE_TEST_LABELS determinism)
