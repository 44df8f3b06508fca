set(FUZZ_LINK hm_mods_install)
