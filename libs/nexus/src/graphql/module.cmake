# The service's GraphQL queries and the reading of their answers.
set(MODULE_DEPS api)
set(MODULE_LINK hm_core_base hm_mods_site hm_mods_json)
set(MODULE_TEST_LINK hm_testkit_modsite)
