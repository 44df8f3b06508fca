set(MODULE_DEPS model chartree character world)
set(MODULE_TEST_LINK hm_testkit_town)
