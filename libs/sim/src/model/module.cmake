set(MODULE_DEPS base)
set(MODULE_LINK hm_game_produce hm_game_construction hm_game_fire hm_game_sites hm_game_hiring hm_game_town hm_game_life hm_game_character_tree
    hm_game_world hm_game_growth hm_game_wildlife hm_terrain_pipeline hm_terrain_query hm::path hm::formats hm::core)
set(MODULE_TEST_LINK hm_testkit_templates hm_testkit_town hm_testkit_frame hm_testkit_ui hm_game_wiring)
