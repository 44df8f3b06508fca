set(MODULE_DEPS serve)
# The attack test's honest games use the game's own relay connection.
set(MODULE_TEST_LINK hm_net_peer hm_net_client hm_testkit_headers)
