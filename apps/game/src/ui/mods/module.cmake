# The mod list and mod details dialogs, opened from the main menu and the
# pause menu over the application's mod list.
set(MODULE_DEPS mod_browse loops settings page_helpers)
set(MODULE_LINK hm_mods_packages hm_mods_preview hm_formats_pkg hm_ui_dialog hm_ui_tree hm_ui_instantiate hm_ui_controls
    hm_ui_resources hm_ui_document hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_mods hm_testkit_headers hm_formats_datagen)
