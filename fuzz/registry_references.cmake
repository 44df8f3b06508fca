set(FUZZ_LINK hm_formats_registry)
