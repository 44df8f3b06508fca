set(FUZZ_LINK hm_net_rooms)
