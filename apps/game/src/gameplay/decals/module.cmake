# The decal rebuild of a game: building decals, work-radius rings and roads,
# kept in step with the town under a key of their inputs. It reads the game
# screen's record through its header; world loading and the frame call it.
set(MODULE_DEPS gfx view assets audio loops settings)
set(MODULE_LINK hm_sim_base hm_sim_driver hm_sim_persist hm_session_lockstep hm_session_recording hm_ui_tree hm_game_model
    hm_formats_world_entity hm_formats_economy_work hm_formats_pkg hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_headers hm_testkit_scene hm_testkit_models)
