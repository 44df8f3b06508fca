set(MODULE_DEPS model dispatch sites cemetery passes piles life hiring behaviour callbacks character_tree
    construction demolition crops immigration needs produce services character town trade views changes
    workplace_jobs fire fishing gatherers growth tornado world wildlife pastures)
set(MODULE_TEST_LINK hm_testkit_town)
