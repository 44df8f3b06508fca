# The entity windows: opening from a template's window description, the page
# factory, the page data gathered from the town, the refresh, the click
# answers, closing and the kept settings. It reads the game screen's record
# through its header; the frame, the pointer and the script call it.
set(MODULE_DEPS building_ui select_resource_ui utility page_helpers town_hall_ui trade_ui ui_settings follow loops game)
set(MODULE_LINK hm_ui_tree hm_ui_instantiate hm_ui_resources hm_ui_controls hm_ui_dialog hm_ui_text hm_formats_ui_assets
    hm_formats_crs hm_formats_pkg hm_sim_base hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_formats_datagen hm_testkit_ui hm_testkit_pkg hm_testkit_gameworld
    hm_testkit_headers ZLIB::ZLIB)
