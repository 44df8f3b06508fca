# The game that follows a room without playing: the whole simulation.
set(MODULE_DEPS lockstep)
set(MODULE_LINK hm_sim_persist hm_sim_driver hm::formats hm::core)
set(MODULE_TEST_LINK hm_testkit_save hm_testkit_templates hm_testkit_ui hm_testkit_crs hm_testkit_pkg hm_testkit_headers)
set(MODULE_TEST_LABELS determinism)
