set(MODULE_DEPS model town world character orders jobs dispatch work_host piles stock needs life)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_headers hm_testkit_frame hm_game_wiring)
