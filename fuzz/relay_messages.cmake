set(FUZZ_LINK hm::net)
