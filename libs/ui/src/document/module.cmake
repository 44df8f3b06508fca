# Rich-text documents: creation from their elements with their captures, the
# markup's tokens and the layout into items and links.
set(MODULE_DEPS tree)
set(MODULE_LINK hm_formats_ui_capture hm_formats_crs hm_core_base)
set(MODULE_TEST_LINK hm_ui_instantiate hm_ui_layout hm_ui_draw hm_testkit_ui hm_testkit_pkg hm_testkit_crs)
