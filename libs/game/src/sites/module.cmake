set(MODULE_DEPS model town world jobs hiring)
set(MODULE_TEST_LINK hm_testkit_town)
