set(MODULE_DEPS model town world character_tree demolition callbacks growth wildlife)
set(MODULE_TEST_LINK hm_testkit_town hm_game_callbacks hm_game_workplace_jobs hm_game_crops hm_game_trade
    hm_game_construction hm_game_demolition)
set(MODULE_TEST_LABELS determinism)
