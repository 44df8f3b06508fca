# The entry point and its tools: the data folder and the headless context, the
# new-town run and the save continuation, the PNG writer (libpng), the
# preparation of a world for drawing, the capture tool, the headless digest
# and replay tools, and (network/) the in-process lockstep and relay runs.
find_package(PNG REQUIRED)
set(MODULE_DEPS app game gfx terrain game_loop view platform saves probe headless screen loading network frame cinematic
    session_commands)
set(MODULE_LINK PNG::PNG hm_sim_base hm_sim_model hm_sim_driver hm_sim_persist hm_session_recording hm_app_builtin_data)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_crs hm_testkit_pkg hm_testkit_frame hm_testkit_ui hm_testkit_picture hm_terrain_pipeline hm_testkit_save
    hm_server_lib hm_net_client hm_testkit_wasm hm_testkit_mods hm_testkit_modsite)
# The window run reads what the X server shows of its window.
find_package(X11 REQUIRED)
list(APPEND MODULE_TEST_LINK X11::X11)
# The particle town's package: its systems, materials and images.
list(APPEND MODULE_TEST_LINK hm_testkit_scene hm_formats_datagen)
# The first run's digest is kept: the run without AVX2/FMA compares with it too.
set(MODULE_TEST_LABELS determinism)
# Its tests run for minutes under the sanitizers: one test entry per suite.
set(MODULE_TEST_SPLIT ON)
