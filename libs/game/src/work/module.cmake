set(MODULE_DEPS model orders)
set(MODULE_TEST_LINK hm_testkit_town)
