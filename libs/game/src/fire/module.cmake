set(MODULE_DEPS model town dispatch)
set(MODULE_TEST_LINK hm_testkit_town)
