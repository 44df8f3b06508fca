set(MODULE_DEPS model town orders jobs dispatch)
set(MODULE_TEST_LINK hm_testkit_town)
