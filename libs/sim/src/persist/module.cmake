# Whole saved games: the simulation of a saved town, a new game's save state,
# the simulation's own records in a save, achievements and goals, and the
# state digest.
set(MODULE_DEPS base model load save driver)
set(MODULE_LINK hm_game_environment hm::formats hm::terrain hm::core)
set(MODULE_TEST_LINK hm_testkit_save hm_testkit_town hm_testkit_pkg hm_testkit_crs hm_testkit_templates hm_testkit_frame hm_testkit_headers hm_testkit_ui hm_testkit_world)
set(MODULE_TEST_LABELS determinism)
