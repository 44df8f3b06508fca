set(MODULE_TEST_LINK hm_testkit_wasm)
