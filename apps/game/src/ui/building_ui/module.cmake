# The pages of a building's window and the town queries they ask every
# update: the page to show, a component switch's state, the production lists
# and a cemetery's graves; the control and upgrade pages.
set(MODULE_DEPS page_helpers)
set(MODULE_LINK hm_game_pastures hm_game_model hm_sim_base hm_formats_ui_assets hm_formats_crs hm_formats_pkg
    hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_formats_datagen hm_ui_instantiate hm_testkit_headers ZLIB::ZLIB)
