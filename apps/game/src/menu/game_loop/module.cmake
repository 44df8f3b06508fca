# The main menu screen: its dialogs and build notice, its music, the routing
# of its buttons and of the dialogs it tracks, and the game starts behind a
# loading dialog.
set(MODULE_DEPS game loops audio scene new_game loading scenarios gfx platform saves settings save_dialog save_actions scenario_ui options mods mod_browse multiplayer)
set(MODULE_LINK hm_audio_effects hm_audio_scene hm_formats_pkg hm_formats_registry hm_formats_names
    hm_formats_ui_tutorial hm_sim_persist hm_sim_driver hm_ui_dialog hm_ui_tree hm_core_base hm_core_par hm_core_random hm_core_version)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_ui hm_testkit_pkg hm_testkit_crs hm_testkit_save)
