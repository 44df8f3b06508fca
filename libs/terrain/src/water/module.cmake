set(MODULE_DEPS model ribbon)
set(MODULE_TEST_LINK hm_terrain_rivers)
