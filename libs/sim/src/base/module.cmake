set(MODULE_LINK hm::formats hm::terrain hm::core)
set(MODULE_TEST_LINK hm_testkit_pkg hm_testkit_crs hm_testkit_economy)
