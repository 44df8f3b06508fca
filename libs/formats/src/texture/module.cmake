set(MODULE_LINK hm_core_par)
set(MODULE_TEST_LINK squish)
