# The package reader (pkg_parse_header, pkg_normalize_name).
set(MODULE_LINK hm_core_base hm_formats_pkg)
set(MODULE_TEST_LINK hm_testkit_mods hm_testkit_headers)
