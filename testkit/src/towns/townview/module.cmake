set(MODULE_DEPS models)
set(MODULE_LINK hm_sim_base hm_game_model hm_terrain_model hm_formats_datagen)
