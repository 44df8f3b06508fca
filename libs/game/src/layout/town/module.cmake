set(MODULE_DEPS model world)
set(MODULE_TEST_LINK hm_testkit_town)
