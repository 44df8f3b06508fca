# The window's event handler: its input half (the window's input events as
# records, their conversions and their routing into the dispatch operations,
# SDL's events turned into those records), the App with its fixed-rate loop
# and the start-up of the window, the renderer and the context, and the
# window layer and event loop on SDL2.
set(MODULE_DEPS loops game settings gfx platform)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
set(MODULE_LINK PkgConfig::HM_SDL2 hm_ui_input hm_ui_text hm_core_base hm_gfx_gpu)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers hm_testkit_mods hm_app_builtin_data)
