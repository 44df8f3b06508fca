set(MODULE_TEST_LABELS determinism)
