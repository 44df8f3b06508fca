set(MODULE_DEPS model town actions world character orders jobs dispatch workhost piles stock needs people)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_headers hm_testkit_frame hm_game_wiring)
