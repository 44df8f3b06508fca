set(FUZZ_LINK hm_mods_packages hm_testkit_pkg)
