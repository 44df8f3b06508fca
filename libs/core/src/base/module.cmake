set(MODULE_TEST_LINK ZLIB::ZLIB hm_core_version)
