set(MODULE_DEPS model dispatch sites cemetery passes people hiring)
set(MODULE_TEST_LINK hm_testkit_town)
