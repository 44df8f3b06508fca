# Addresses of the community site and the reading of its pages: no network.
set(MODULE_LINK hm_core_base hm_mods_site hm_mods_json hm_mods_install hm_formats_pkg)
set(MODULE_TEST_LINK hm_testkit_mods)
