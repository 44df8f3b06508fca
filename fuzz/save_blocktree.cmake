set(FUZZ_LINK hm_formats_save_tree)
