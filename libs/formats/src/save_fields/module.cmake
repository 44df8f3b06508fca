set(MODULE_LINK hm_formats_crs)
set(MODULE_TEST_LINK hm_testkit_crs)
