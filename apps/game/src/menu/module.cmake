# The main menu's scene: for now its terrain, which the world scenes share.
set(MODULE_DEPS view)
set(MODULE_LINK hm_formats_pkg hm_formats_world_mesh hm_terrain_mesh)
set(MODULE_TEST_LINK hm_testkit_crs hm_testkit_pkg)
