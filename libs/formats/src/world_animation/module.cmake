set(MODULE_DEPS crs world_blocks world_pose)
set(MODULE_TEST_LINK hm_testkit_crs hm_testkit_world)
