set(MODULE_DEPS base)
# Rules that are not built yet run as the test kit's stand-ins.
set(MODULE_LINK hm_game_passes hm_game_wiring hm_testkit_frame hm::game hm::core)
