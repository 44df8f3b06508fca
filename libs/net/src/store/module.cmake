set(MODULE_DEPS protocol)
set(MODULE_TEST_LINK hm_testkit_headers)
