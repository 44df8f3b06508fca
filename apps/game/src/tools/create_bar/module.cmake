# The create bar: its opening and filling from a building's descriptions
# (also the build tooltip's), and its updates from the placement and drag
# tools: size, costs, status, icon tint and the eased position.
set(MODULE_DEPS building_ui page_helpers loops)
set(MODULE_LINK hm_sim_driver hm_ui_tree hm_ui_resources hm_formats_ui_assets hm_core_base)
set(MODULE_TEST_LINK hm_ui_tree hm_ui_instantiate hm_formats_datagen hm_testkit_headers ZLIB::ZLIB)
