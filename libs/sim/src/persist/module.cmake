# Saving and loading the whole simulation state, and the simulation of a
# saved town.
set(MODULE_DEPS base model load)
set(MODULE_LINK hm::formats hm::terrain hm::core)
set(MODULE_TEST_LINK hm_sim_driver hm_testkit_save hm_testkit_town hm_testkit_pkg hm_testkit_crs hm_testkit_templates)
