set(MODULE_DEPS crt base dmath)
set(MODULE_TEST_LABELS determinism)
