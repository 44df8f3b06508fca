set(FUZZ_LINK hm_ui_dialog hm_testkit_ui)
