set(MODULE_DEPS base model)
set(MODULE_LINK hm_game_passes hm_game_wiring hm_game_unbuilt hm_game_nature hm_game_cemetery hm::game hm::core)
