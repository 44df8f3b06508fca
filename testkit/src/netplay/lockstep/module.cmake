set(MODULE_DEPS frame town simtown)
set(MODULE_LINK hm_session_lockstep hm_session_link hm_session_watch hm_sim_persist hm_sim_driver)
# The rig over a real relay (with and without a game of its own); the rig's
# runs are compared under the no-FMA pass too.
set(MODULE_TEST_LINK hm_server_lib hm_testkit_save hm_testkit_crs hm_testkit_pkg hm_testkit_templates hm_testkit_ui)
set(MODULE_TEST_LABELS determinism)
