set(FUZZ_LINK hm_wma_decoder)
