# The game frame: one fixed update of a running game, its saves and its
# state digest. It reads the game screen's record through its header; the
# screen module, above it, calls it.
set(MODULE_DEPS tutorial scenarios mod_browse utility entity_clicks event_notify entity_ui network session_commands placement saving camera follow commands hud pointer toolbar_actions refresh assets game view audio loops saves settings platform save_dialog options)
set(MODULE_LINK hm_sim_driver hm_sim_persist hm_sim_frame hm_session_recording hm_formats_save hm_formats_save_tree
    hm_ui_resources hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers hm_testkit_pkg)
set(MODULE_TEST_LABELS determinism)
