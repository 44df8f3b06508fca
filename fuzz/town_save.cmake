set(FUZZ_LINK hm_sim_save hm_formats_save_tree)
