set(MODULE_DEPS serve)
set(MODULE_LINK hm_net_peer hm_core_channel hm_session_watch hm::formats)
set(MODULE_TEST_LINK hm_testkit_headers)
