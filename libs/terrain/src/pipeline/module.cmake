set(MODULE_DEPS model heights rivers carving surface ribbon water)
set(MODULE_LINK hm_formats_world hm_core_base hm_core_par)
set(MODULE_TEST_LINK hm_testkit_crs)
set(MODULE_TEST_LABELS determinism)
