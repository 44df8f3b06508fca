set(MODULE_LINK hm::game hm_sim_model)
