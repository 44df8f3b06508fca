set(MODULE_DEPS model character town commute passes)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring)
