# The game screen's one door for player commands (it reads the screen's
# record, whose module sits above it, through its header only).
set(MODULE_DEPS placement assets view audio loops)
set(MODULE_LINK hm_sim_driver hm_sim_persist hm_session_lockstep hm_session_recording hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers)
