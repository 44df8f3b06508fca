set(MODULE_DEPS protocol checks store)
set(MODULE_TEST_LINK hm_net_peer hm_testkit_headers)
