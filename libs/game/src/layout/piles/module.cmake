set(MODULE_DEPS model town world jobs sites orders stock)
set(MODULE_TEST_LINK hm_testkit_town)
