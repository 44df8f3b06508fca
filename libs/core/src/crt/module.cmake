set(MODULE_DEPS dmath)
set(MODULE_TEST_LABELS determinism)
