# The binding and filling that every page of the entity windows shares.
set(MODULE_LINK hm_ui_tree hm_ui_controls hm_ui_resources hm_ui_instantiate hm_ui_text hm_formats_pkg hm_core_base)
set(MODULE_TEST_LINK hm_formats_datagen hm_testkit_headers)
