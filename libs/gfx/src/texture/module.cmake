set(MODULE_DEPS gpu)
set(MODULE_LINK hm_formats_texture)
set(MODULE_TEST_LINK hm_testkit_headers)
