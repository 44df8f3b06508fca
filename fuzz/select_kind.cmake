set(FUZZ_LINK hm_sim_driver hm::formats)
