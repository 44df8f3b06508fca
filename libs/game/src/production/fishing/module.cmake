set(MODULE_DEPS model town world jobs sites callbacks workplace_jobs produce)
set(MODULE_TEST_LINK hm_testkit_town)
