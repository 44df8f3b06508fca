set(MODULE_DEPS interp wasm)
# The simulation's seat for the hooks and the log their messages go to.
set(MODULE_LINK hm_sim_base hm_sim_driver)
set(MODULE_TEST_LINK hm_testkit_wasm hm_testkit_headers hm_testkit_frame hm_testkit_town hm_testkit_simtown)
# Hooks in a running town, compared with a twin, also without AVX2/FMA.
set(MODULE_TEST_LABELS determinism)
