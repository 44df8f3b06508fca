set(MODULE_DEPS model town)
set(MODULE_TEST_LINK hm_testkit_town)
