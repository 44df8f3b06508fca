set(MODULE_DEPS model stock)
set(MODULE_TEST_LINK hm_testkit_town)
