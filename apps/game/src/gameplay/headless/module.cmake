# The headless game runs: a saved game loaded, entered and stepped by the
# game frame, with its digests.
set(MODULE_DEPS screen frame network commands hud assets game)
set(MODULE_LINK hm_session_recording hm_core_base)
set(MODULE_TEST_LINK hm_app_native hm_testkit_gameworld hm_testkit_headers)
set(MODULE_TEST_LABELS determinism)
