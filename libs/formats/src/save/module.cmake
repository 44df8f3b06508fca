set(MODULE_LINK hm_formats_crs hm_formats_lzf)
set(MODULE_TEST_LINK hm_formats_save_tree hm_testkit_save hm_testkit_crs ZLIB::ZLIB)
