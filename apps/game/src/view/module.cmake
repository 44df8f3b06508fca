# The scene view: the world views that screens hand to the renderer.
set(MODULE_LINK hm_gfx_gpu hm_terrain_mesh hm_formats_world hm_formats_world_mesh hm_formats_world_pose hm_gfx_skin)
# Scene assets and decals: read from the packages, images on worker threads.
list(APPEND MODULE_LINK hm_formats_pkg hm_formats_ui_scene hm_core_par)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_scene)
