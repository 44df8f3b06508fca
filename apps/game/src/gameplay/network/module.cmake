# A game's command recording and the recorded commands fed back to it: the
# recording a game opens when it is entered, and a recording's items handed
# to a running game or its lockstep at their updates. It reads the game
# screen's record through its header.
set(MODULE_DEPS commands game)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_core_base hm_core_version)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_app_headless hm_app_frame hm_testkit_gameworld hm_testkit_headers)
