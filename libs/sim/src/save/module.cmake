set(MODULE_DEPS base)
set(MODULE_LINK hm::formats hm::core)
set(MODULE_TEST_LINK hm_sim_load hm_testkit_pkg hm_testkit_crs hm_testkit_save hm_testkit_frame hm_testkit_town hm_testkit_headers hm_testkit_ui hm_testkit_world)
