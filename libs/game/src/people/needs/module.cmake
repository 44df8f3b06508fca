set(MODULE_DEPS model stock town world orders character)
set(MODULE_TEST_LINK hm_testkit_town)
