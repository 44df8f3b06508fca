# The application's audio: the system (device, scene, effect bank and its own
# generator), the music playlist and the ambient emitters.
set(MODULE_DEPS settings)
set(MODULE_LINK hm_audio_scene hm_audio_effects hm_audio_device hm_formats_pkg hm_formats_ui_sound hm_core_random)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
set(MODULE_TEST_LABELS determinism)
