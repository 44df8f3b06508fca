set(MODULE_DEPS lzf)
set(MODULE_TEST_LINK hm_testkit_pkg ZLIB::ZLIB)
