# The save/load dialog's clicks: selecting a save, its four buttons, the
# confirmations and the loading of the chosen save through the mods check.
# It sits above the game's loading, which holds that check.
set(MODULE_DEPS save_dialog loading loops saves)
set(MODULE_LINK hm_mods_packages hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers hm_testkit_save hm_formats_datagen)
