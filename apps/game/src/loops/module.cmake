# The screens and their fades, the dialog host, the dialogs' shared
# utilities, the loader screens, the input routing, and the save/load,
# achievement and goal dialogs. Its operations take the application's
# LoopContext (module game, above it) by reference only.
set(MODULE_DEPS audio settings saves)
# The context header it reads brings in the renderer's and the simulation's records.
set(MODULE_LINK hm_ui_dialog hm_ui_input hm_ui_text hm_ui_layout hm_ui_draw hm_ui_tree hm_ui_resources
    hm_ui_instantiate hm_ui_controls hm_formats_ui_tutorial hm_core_random hm_gfx_gpu hm_sim_base
    hm_formats_world hm_core_base hm_mods_packages hm_sim_persist)
set(MODULE_TEST_LINK hm_app_game hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
# Its tests run for minutes under the sanitizers: one test entry per suite.
set(MODULE_TEST_SPLIT ON)
