set(FUZZ_LINK hm_sim_persist hm_formats_save)
