# Entity picking: rays and segments against the picking meshes of the town's
# entities, their boxes, and the members of its sites.
set(MODULE_DEPS view)
set(MODULE_LINK hm_gfx_skin hm_formats_world_entity hm_formats_world_pose hm_formats_pkg hm_game_model hm_sim_base hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_models)
