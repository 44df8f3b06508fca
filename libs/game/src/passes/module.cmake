set(MODULE_DEPS model town character life jobs sites stock cemetery hiring orders delivery piles roads dispatch)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring)
set(MODULE_TEST_LABELS determinism)
