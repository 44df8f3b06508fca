set(MODULE_DEPS model town hiring)
set(MODULE_TEST_LINK hm_testkit_town)
