# The options dialog and its key list with the two key prompts. The main
# menu and the game screen hold it and route its events.
set(MODULE_DEPS loops settings)
set(MODULE_LINK hm_ui_dialog hm_ui_tree hm_ui_controls hm_ui_resources hm_core_base)
set(MODULE_TEST_LINK hm_app_game hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
