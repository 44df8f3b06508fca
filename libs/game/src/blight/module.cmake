set(MODULE_DEPS model town wildlife)
set(MODULE_TEST_LINK hm_testkit_town)
set(MODULE_TEST_LABELS determinism)
