set(MODULE_LINK hm::server)
set(MODULE_TEST_LINK hm_net_peer hm_testkit_headers)
