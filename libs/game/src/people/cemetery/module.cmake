set(MODULE_DEPS model town world sites)
set(MODULE_TEST_LINK hm_testkit_town)
