set(MODULE_DEPS model town actions world)
set(MODULE_TEST_LINK hm_testkit_town)
