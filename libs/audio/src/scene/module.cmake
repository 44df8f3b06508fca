set(MODULE_DEPS device effects)
set(MODULE_LINK hm_core_random)
set(MODULE_TEST_LABELS determinism)
