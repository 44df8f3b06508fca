# The new-game flow of the main menu: the NewGame dialog, the parameters of a
# new game and the game screen that they are handed to.
set(MODULE_DEPS game loops)
set(MODULE_LINK hm_sim_base hm_sim_persist hm_formats_names hm_game_people hm_ui_dialog hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_ui hm_testkit_pkg hm_testkit_crs)
