set(MODULE_DEPS model town sites character chartree)
set(MODULE_TEST_LINK hm_testkit_town)
