# The utility windows: the town-level windows opened from a resource's
# window description (the status bar, the event log, the limit editors ...),
# toggled, placed, closed, their clicks answered and their panels refreshed
# from the HUD. It reads the game screen's record through its header; the
# toolbar's actions, the script, the input, the HUD and the click routing
# call it.
set(MODULE_DEPS page_helpers pause_menu event_notify loops game)
set(MODULE_LINK hm_ui_tree hm_ui_instantiate hm_ui_resources hm_ui_controls hm_formats_ui_assets hm_formats_crs
    hm_formats_pkg hm_formats_registry hm_formats_economy_work hm_sim_base hm_gfx_ui hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_formats_datagen hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
