# The drag tool's interaction over the map: the pointer's state machine, the
# Drag command, the marks, the create bar and the sounds. It reads the game
# screen's record through its header; the input mapping and the script call it.
set(MODULE_DEPS placement create_bar commands assets view audio loops game settings)
set(MODULE_LINK hm_session_lockstep hm_session_recording hm_sim_driver hm_sim_persist hm_sim_base hm_sim_model
    hm_game_model hm_terrain_query hm_formats_economy_tools hm_formats_pkg hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_frame hm_app_native hm_formats_datagen hm_testkit_gameworld hm_testkit_headers)
