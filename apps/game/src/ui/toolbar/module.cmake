# The in-game toolbar: its entries from the packages, its panels, clicks,
# flyouts, refresh and the keys its tooltips show.
set(MODULE_DEPS loops settings)
set(MODULE_LINK hm_ui_dialog hm_ui_tree hm_ui_resources hm_ui_instantiate hm_ui_controls hm_formats_registry
    hm_formats_ui_assets hm_formats_pkg hm_formats_crs hm_core_base hm_core_sort)
set(MODULE_TEST_LINK hm_app_builtin_data hm_ui_input hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
