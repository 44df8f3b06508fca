# The application context and its boot chain, the update, the mods it
# mounts, the global game data and what entering a game loads (tutorial,
# goal lists, achievements).
set(MODULE_DEPS loops audio settings gfx)
set(MODULE_LINK hm_ui_dialog hm_ui_tree hm_ui_resources hm_formats_pkg hm_formats_registry hm_formats_world
    hm_formats_ui_tutorial hm_sim_base hm_sim_driver hm_sim_persist hm_core_base hm_core_random hm_mods_packages)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
