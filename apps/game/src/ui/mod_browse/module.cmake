# The mod manager's browser: a tab per mod site, its requests and installs.
set(MODULE_DEPS mod_sites game loops settings page_helpers platform)
set(MODULE_LINK hm_nexus_nxm hm_nexus_api hm_mods_site hm_mods_packages hm_ui_tree hm_ui_controls hm_ui_instantiate
    hm_ui_resources hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_mods hm_testkit_modsite hm_testkit_headers hm_formats_datagen)
