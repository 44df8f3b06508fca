# The main menu's multiplayer dialog: hosting or joining a room at a relay,
# the room's traffic, and the start of the game for the host and the guests.
set(MODULE_DEPS loops settings host_here network screen platform)
set(MODULE_LINK hm_net_client hm_session_link hm_ui_tree hm_ui_instantiate hm_ui_text hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_ui hm_testkit_pkg hm_testkit_save hm_server_lib hm_server_relay_client)
