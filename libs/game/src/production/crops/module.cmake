set(MODULE_DEPS model town world jobs sites dispatch orders workplace callbacks fields character passes nature)
set(MODULE_TEST_LINK hm_testkit_town hm_testkit_frame hm_game_wiring)
