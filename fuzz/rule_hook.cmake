set(FUZZ_LINK hm_hooks_rule_hooks)
