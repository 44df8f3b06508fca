# The multiplayer game: lockstep turns and session events, the network duties
# of each update, the in-game status line, state digests and verdicts, the
# reload of a game from a shared save; the headless peer that drives those
# steps itself; the Hello a game says to the relay; and a game's command
# recording with the recorded commands fed back to it. The game frame calls its turns, and the
# reload builds, loads and enters game screens: it shares the gameplay group's
# one library with the frame and the screen, which it uses both ways.
set(MODULE_DEPS commands game loading saving screen loops hooks)
set(MODULE_LINK hm_session_lockstep hm_session_link hm_session_recording hm_sim_persist hm_sim_load hm_ui_tree
    hm_core_base hm_core_version)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_app_headless hm_app_frame hm_app_probe hm_server_lib hm_net_client
    hm_session_watch hm_testkit_gameworld hm_testkit_headers hm_testkit_picture)
