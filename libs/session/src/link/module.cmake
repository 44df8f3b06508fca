set(MODULE_LINK hm_net_peer hm_net_client hm_core_base)
# The relay link's tests talk to a real relay.
set(MODULE_TEST_LINK hm_server_lib hm_testkit_headers)
