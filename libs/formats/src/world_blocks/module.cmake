set(MODULE_DEPS crs)
set(MODULE_TEST_LINK hm_testkit_crs)
