set(MODULE_DEPS model world actions)
set(MODULE_TEST_LINK hm_testkit_town)
