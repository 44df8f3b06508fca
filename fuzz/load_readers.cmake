set(FUZZ_LINK hm_sim_load hm_formats_save_tree)
