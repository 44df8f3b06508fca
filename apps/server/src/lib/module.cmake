set(MODULE_DEPS serve connection watch)
# The attack test's honest games use the game's own relay connection; the
# other games are the tests' own relay client.
set(MODULE_TEST_LINK hm_server_relay_client hm_net_peer hm_net_client hm_testkit_save hm_testkit_templates hm_testkit_crs hm_testkit_pkg hm_testkit_headers)
# The attack test plays an honest room at ten turns a second beside the
# attackers and expects every turn: it runs with the machine to itself.
set(MODULE_TEST_SERIAL ON)
