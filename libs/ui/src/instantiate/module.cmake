set(MODULE_DEPS tree document)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_crs)
