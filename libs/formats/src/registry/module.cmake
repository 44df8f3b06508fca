set(MODULE_DEPS pkg crs)
set(MODULE_LINK hm_core_par)
set(MODULE_TEST_LINK hm_testkit_pkg hm_testkit_crs)
