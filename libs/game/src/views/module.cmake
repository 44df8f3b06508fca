set(MODULE_DEPS model town character commute)
set(MODULE_TEST_LINK hm_testkit_town)
