set(MODULE_DEPS model town world jobs sites dispatch orders workplace_jobs callbacks piles produce wildlife)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring)
set(MODULE_TEST_LABELS determinism)
