set(MODULE_DEPS save_fields)
set(MODULE_LINK hm_formats_crs)
set(MODULE_TEST_LINK ZLIB::ZLIB)
