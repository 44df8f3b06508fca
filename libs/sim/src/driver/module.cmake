set(MODULE_DEPS base model frame agents)
set(MODULE_LINK hm_game_events hm_game_jobs hm_game_produce hm_game_behaviour hm_game_views hm_game_character hm_game_life
    hm::path hm::formats)
set(MODULE_TEST_LINK hm_testkit_sim hm_testkit_pkg hm_testkit_crs hm_testkit_ui hm_testkit_frame hm_testkit_town hm_testkit_templates hm_testkit_simtown)
set(MODULE_TEST_LABELS determinism)
# Its tests run for minutes under the sanitizers: one test entry per suite.
set(MODULE_TEST_SPLIT ON)
