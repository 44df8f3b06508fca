# The HTTPS client of the mod sites, over libcurl.
find_package(CURL REQUIRED)
set(MODULE_DEPS site)
set(MODULE_LINK hm_core_base CURL::libcurl)
set(MODULE_TEST_LINK hm_testkit_modsite)
