# Scenarios: a game started from the scenario list or after a tutorial, and
# the goals of a running scenario. It builds game screens (a packed save goes
# through the loading's mods check); the frame and the menu call it.
set(MODULE_DEPS game loops screen loading)
set(MODULE_LINK hm_sim_base hm_sim_driver hm_sim_persist hm_game_events hm_formats_pkg hm_formats_ui_tutorial
    hm_mods_packages hm_ui_resources hm_core_base hm_core_random)
set(MODULE_TEST_LINK hm_app_native hm_app_frame hm_formats_datagen hm_testkit_gameworld hm_testkit_headers hm_testkit_pkg)
set(MODULE_TEST_LABELS determinism)
