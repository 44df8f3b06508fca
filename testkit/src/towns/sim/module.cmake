set(MODULE_LINK hm_sim_base)
