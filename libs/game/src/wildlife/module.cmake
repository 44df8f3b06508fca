set(MODULE_DEPS model chartree)
set(MODULE_TEST_LINK hm_testkit_town)
