# The new-game flow of the main menu: the NewGame dialog, the parameters of a
# new game and the game screen that they are handed to.
set(MODULE_DEPS game loops settings screen)
set(MODULE_LINK hm_sim_base hm_sim_persist hm_formats_names hm_game_life hm_ui_dialog hm_ui_tree hm_ui_resources
    hm_core_base hm_core_random)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_ui hm_testkit_pkg hm_testkit_crs)
