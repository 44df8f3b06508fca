set(MODULE_DEPS model town sites stock hiring)
set(MODULE_TEST_LINK hm_testkit_town)
