set(MODULE_DEPS model town sites callbacks workplace_jobs life character character_tree views changes passes)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring hm_game_callbacks hm_game_workplace_jobs
    hm_game_crops hm_game_trade hm_game_construction hm_game_demolition)
set(MODULE_TEST_LABELS determinism)
