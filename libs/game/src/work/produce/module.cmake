set(MODULE_DEPS model town world orders jobs sites stock roads dispatch piles delivery)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring hm_game_fishing hm_game_workplace_jobs)
