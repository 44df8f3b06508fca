set(FUZZ_LINK hm_ui_dialog hm_ui_layout hm_ui_draw hm_testkit_ui)
