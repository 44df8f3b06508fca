set(MODULE_DEPS model)
set(MODULE_TEST_LINK hm_testkit_town)
