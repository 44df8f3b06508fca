set(MODULE_LINK hm::server)
set(MODULE_TEST_LINK hm_server_relay_client hm_net_peer hm_testkit_headers)
