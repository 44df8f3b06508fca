set(MODULE_DEPS model town stock)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_crs hm_testkit_frame hm_game_wiring)
