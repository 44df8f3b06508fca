set(MODULE_DEPS wasm)
set(MODULE_TEST_LINK hm_testkit_wasm)
# Kept results of generated modules under a tight grant, also without AVX2/FMA.
set(MODULE_TEST_LABELS determinism)
