# The pointer as a ray into the world: picking and selection, the selected
# entity's window, the path tool's click and ribbons, the cell under the
# pointer, minimap clicks and the tutorial's placement test. It reads the game
# screen's record, whose module sits above it, through its header only.
set(MODULE_DEPS utility entity_ui picking overlay commands view loops game)
set(MODULE_LINK hm_sim_driver hm_terrain_query hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_headers hm_testkit_models)
