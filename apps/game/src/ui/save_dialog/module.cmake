# The save/load dialog's list and view: the saves of the save folder as a
# grid of previews, the busy phases, the parsing of a chosen save and the
# save and delete actions that need no game. It sits below the game frame,
# which refreshes it every update.
set(MODULE_DEPS loops saves platform)
set(MODULE_LINK hm_sim_persist hm_sim_base hm_formats_save hm_ui_tree hm_ui_instantiate hm_ui_controls hm_ui_resources hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers hm_testkit_save hm_formats_datagen)
