set(MODULE_DEPS model)
set(MODULE_TEST_LINK hm_terrain_rivers)
