# The cell overlay of the tools: the marked cells as the world view's vertex
# list, and the overlay's texture.
set(MODULE_DEPS view)
set(MODULE_LINK hm_terrain_query hm_formats_world hm_formats_texture hm_formats_pkg hm_sim_driver hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_scene hm_testkit_models)
