set(MODULE_DEPS model world character)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring)
set(MODULE_TEST_LABELS determinism)
