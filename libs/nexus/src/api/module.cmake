# The service's requests, their sending over the mod sites' HTTPS client, and
# the REST answers.
set(MODULE_LINK hm_core_base hm_mods_site hm_mods_web hm_mods_json)
set(MODULE_TEST_LINK hm_testkit_modsite)
