set(MODULE_DEPS model town dispatch jobs sites orders passes production demolition callbacks)
set(MODULE_TEST_LINK hm_testkit_town hm_game_callbacks hm_game_workplace hm_game_construction hm_game_demolition)
set(MODULE_TEST_LABELS determinism)
