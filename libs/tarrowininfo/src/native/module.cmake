# The community site's requests, over the mod sites' HTTPS client.
set(MODULE_DEPS pages)
set(MODULE_LINK hm_core_base hm_core_channel hm_mods_site hm_mods_web hm_mods_install)
set(MODULE_TEST_LINK hm_testkit_modsite hm_testkit_mods hm_testkit_headers)
