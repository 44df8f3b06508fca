set(MODULE_DEPS platform)
set(MODULE_LINK hm_hooks_rule_hooks)
set(MODULE_TEST_LINK hm_testkit_wasm)
