# The game screen's UI events: which window takes a click, a pick or a value
# drag, and what its answer does to the game. The screen module calls it.
set(MODULE_DEPS utility entity_clicks entity_ui commands camera follow hud loading saving toolbar_actions toolbar pause_menu
    event_notify save_actions save_dialog loops game audio options mods)
set(MODULE_LINK hm_sim_driver hm_ui_tree hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_formats_datagen hm_testkit_ui hm_testkit_pkg hm_testkit_gameworld
    hm_testkit_headers)
set(MODULE_TEST_LABELS determinism)
