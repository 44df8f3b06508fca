# The tutorial of a running game: its steps, goals, window and pointer, and
# the control references, dialog locks and arrow that point the player at
# what a step asks. It reads the game screen's record through its header;
# the frame, the screen's entry and the script call it.
set(MODULE_DEPS queries entity_ui utility toolbar placement commands camera hud view loops game)
set(MODULE_LINK hm_formats_ui_tutorial hm_formats_crs hm_ui_tree hm_ui_instantiate hm_ui_resources hm_sim_model
    hm_sim_base hm_game_model hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_formats_datagen hm_testkit_gameworld hm_testkit_headers)
