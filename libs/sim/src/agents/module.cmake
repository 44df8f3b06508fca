set(MODULE_DEPS base frame model)
set(MODULE_LINK hm_game_changes hm_game_trade hm_game_views hm_game_commute hm_game_character hm_game_character_tree hm_game_wiring hm::game hm::core)
set(MODULE_TEST_LINK hm_testkit_sim hm_testkit_town)
