# The view, sound and light refresh of the game frame: decals, particles,
# weather, marks, icons, minimap, sprite sheets, music, step sounds, the
# listener and the month's light. It reads the game screen's record through
# its header; the frame calls it.
set(MODULE_DEPS placement decals view gfx assets audio loops settings)
set(MODULE_LINK hm_sim_base hm_sim_frame hm_sim_driver hm_sim_persist hm_session_lockstep hm_session_recording hm_ui_tree
    hm_game_model hm_terrain_mesh hm_formats_texture hm_formats_ui_assets hm_audio_effects hm_audio_scene hm_formats_world hm_formats_pkg hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_headers hm_testkit_scene hm_testkit_models hm_testkit_gameworld hm_testkit_templates hm_formats_datagen)
# The ambience of a new game over 600 updates is compared with a kept list.
set(MODULE_TEST_LABELS determinism)
