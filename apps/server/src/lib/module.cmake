set(MODULE_DEPS serve)
set(MODULE_TEST_LINK hm_net_peer hm_testkit_headers)
