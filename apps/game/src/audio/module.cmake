# The application's audio: the system (device, scene, effect bank and its own
# generator), the music playlist, the ambient emitters and the map and entity ambience.
set(MODULE_DEPS settings)
set(MODULE_LINK hm_audio_scene hm_audio_effects hm_audio_device hm_formats_pkg hm_formats_ui_sound hm_formats_world hm_game_model hm_core_random hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers hm_formats_datagen)
set(MODULE_TEST_LABELS determinism)
