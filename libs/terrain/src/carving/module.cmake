set(MODULE_DEPS model)
set(MODULE_LINK hm_core_random hm_core_dmath)
set(MODULE_TEST_LABELS determinism)
