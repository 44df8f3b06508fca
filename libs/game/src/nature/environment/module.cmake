set(MODULE_DEPS model)
set(MODULE_TEST_LABELS determinism)
