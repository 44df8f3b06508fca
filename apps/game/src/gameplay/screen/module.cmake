# The game screen ("Game/Game"): its record, how it is made for a new or a
# saved game, and the loading of its world.
set(MODULE_DEPS tutorial assets decals game terrain view audio loops saves frame commands hud queries script hooks platform network input toolbar ui_events event_notify options)
set(MODULE_LINK hm_sim_base hm_sim_model hm_sim_persist hm_sim_load hm_sim_driver hm_ui_tree hm_session_lockstep hm_session_recording
    hm_formats_world hm_formats_pkg hm_core_base)
set(MODULE_TEST_LINK hm_app_native hm_formats_datagen hm_testkit_gameworld hm_ui_tree hm_testkit_headers hm_testkit_pkg hm_testkit_models hm_testkit_scene)
set(MODULE_TEST_LABELS determinism)
