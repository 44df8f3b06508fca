# The scene view: the world views that screens hand to the renderer.
set(MODULE_LINK hm_gfx_gpu hm_terrain_mesh hm_formats_world hm_formats_world_mesh hm_formats_world_pose hm_formats_world_entity hm_formats_pkg hm_gfx_skin
  hm_game_model hm_core_base hm_sim_base hm_terrain_query)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_townview hm_testkit_models)
# Scene assets and decals, read from the packages.
list(APPEND MODULE_LINK hm_formats_ui_scene)
list(APPEND MODULE_TEST_LINK hm_testkit_scene)
# The status icons' town fixtures.
list(APPEND MODULE_TEST_LINK hm_testkit_markers)
# The town's models: the clips of animated entities sampled as the animation
# code samples them.
list(APPEND MODULE_LINK hm_sim_model)
# The particle view: emitters on the ground at a footprint's centre.
list(APPEND MODULE_LINK hm_game_town)
list(APPEND MODULE_TEST_LINK hm_formats_datagen)
