# The entity windows' clicks that need the game screen: list picks into
# commands, selection and camera moves, the windows' own buttons and the
# renames committed through the command door.
set(MODULE_DEPS utility entity_ui town_hall_ui commands camera follow pointer loops game)
set(MODULE_LINK hm_sim_driver hm_ui_tree hm_ui_controls hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_formats_datagen hm_testkit_ui hm_testkit_pkg hm_testkit_gameworld
    hm_testkit_headers)
