set(MODULE_DEPS frame town)
set(MODULE_LINK hm_session_lockstep hm_session_link hm_sim_driver)
# The rig over a real relay; the rig's runs are compared under the no-FMA pass too.
set(MODULE_TEST_LINK hm_server_lib)
set(MODULE_TEST_LABELS determinism)
