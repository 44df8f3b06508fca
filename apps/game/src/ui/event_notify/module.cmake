# The notification ribbon beside the toolbar and the event pop-ups.
set(MODULE_DEPS loops)
set(MODULE_LINK hm_ui_dialog hm_ui_tree hm_ui_resources hm_ui_controls hm_game_model hm_game_events hm_sim_driver
    hm_core_base)
set(MODULE_TEST_LINK hm_app_builtin_data hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
