set(MODULE_DEPS tree controls dialog layout)
set(MODULE_TEST_LINK hm_ui_instantiate hm_testkit_uiinput hm_testkit_ui hm_testkit_pkg hm_testkit_crs)
