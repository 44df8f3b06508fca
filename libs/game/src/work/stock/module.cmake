set(MODULE_DEPS model town orders)
set(MODULE_TEST_LINK hm_testkit_town)
