set(MODULE_DEPS save_schema save_fields)
set(MODULE_LINK hm_formats_crs hm_formats_ui_scene)
set(MODULE_TEST_LINK hm_testkit_save hm_testkit_crs)
