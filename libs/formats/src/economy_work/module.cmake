set(MODULE_DEPS crs economy_common)
set(MODULE_LINK hm_core_sort)
set(MODULE_TEST_LINK hm_testkit_crs hm_testkit_economy)
