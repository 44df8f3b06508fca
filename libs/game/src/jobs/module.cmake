set(MODULE_DEPS model orders work)
set(MODULE_TEST_LINK hm_testkit_town)
