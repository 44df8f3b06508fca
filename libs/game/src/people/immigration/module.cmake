set(MODULE_DEPS model town sites character character_tree)
set(MODULE_TEST_LINK hm_testkit_town)
