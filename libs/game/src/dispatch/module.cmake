set(MODULE_DEPS model town world orders work jobs sites stock roads delivery piles)
set(MODULE_TEST_LINK hm_testkit_town)
