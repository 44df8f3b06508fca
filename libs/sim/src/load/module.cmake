# The readers of a saved town: each turns one saved object or list into the
# town's own records.
set(MODULE_DEPS base model)
set(MODULE_LINK hm_game_world hm_game_character hm_game_sites hm_game_character_tree hm_game_wildlife hm_game_construction hm_game_orders hm::core)
set(MODULE_TEST_LINK hm_testkit_save hm_testkit_town hm_testkit_pkg hm_testkit_crs hm_testkit_templates)
