set(MODULE_DEPS model passes sites jobs fire blight piles services life)
set(MODULE_LINK hm::core)
set(MODULE_TEST_LINK hm_testkit_town)
