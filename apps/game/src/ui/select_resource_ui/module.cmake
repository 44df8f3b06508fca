# The resource selection page of crop fields, orchards and pastures: the
# crops, trees or animal kinds offered, the yield and the animal slider.
set(MODULE_DEPS page_helpers)
set(MODULE_LINK hm_game_crops hm_game_pastures hm_game_model hm_sim_base hm_formats_ui_assets hm_formats_crs
    hm_formats_pkg hm_ui_tree hm_ui_controls hm_ui_resources hm_core_base)
set(MODULE_TEST_LINK hm_formats_datagen hm_testkit_headers ZLIB::ZLIB)
