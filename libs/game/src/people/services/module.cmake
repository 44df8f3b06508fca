set(MODULE_DEPS model town sites stock callbacks)
set(MODULE_TEST_LINK hm_testkit_town)
