set(MODULE_DEPS crs world_blocks)
set(MODULE_TEST_LINK hm_testkit_crs hm_testkit_world)
