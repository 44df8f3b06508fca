set(MODULE_DEPS model town hiring jobs roads views behaviour callbacks demolition immigration)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_headers hm_testkit_frame hm_game_wiring)
