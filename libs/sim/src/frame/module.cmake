set(MODULE_DEPS base model)
set(MODULE_LINK hm_game_passes hm_game_wiring hm_game_site_pass hm_game_changes hm_game_trade hm_game_behaviour hm_game_cemetery
    hm_game_crops hm_game_growth hm_game_world hm_game_wildlife hm::game hm::core)
