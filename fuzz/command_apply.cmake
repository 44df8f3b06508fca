set(FUZZ_LINK hm_net_peer hm_sim_driver hm_testkit_town)
