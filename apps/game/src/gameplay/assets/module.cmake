# The scene assets of a game load: the load jobs on scoped workers, the
# town's models and textures, the town view record, the water scene and the
# sound effects still to decode. The main menu's scene uses them too.
set(MODULE_DEPS gfx view)
set(MODULE_LINK hm_audio_effects hm_formats_pkg hm_formats_world hm_formats_world_mesh hm_formats_ui_assets
    hm_formats_economy_people hm_sim_base hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_models hm_testkit_townview)
