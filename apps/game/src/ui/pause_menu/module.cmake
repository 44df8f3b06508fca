# The in-game pause menu and the sounds it mutes while open.
set(MODULE_DEPS loops audio)
set(MODULE_LINK hm_ui_dialog hm_ui_tree hm_audio_scene hm_audio_device)
set(MODULE_TEST_LINK hm_app_builtin_data hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
