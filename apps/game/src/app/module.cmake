# The window's event handler, its input half: the window's input events as
# records, their conversions and their routing into the dispatch operations,
# and SDL's events turned into those records.
set(MODULE_DEPS loops game settings)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
set(MODULE_LINK PkgConfig::HM_SDL2 hm_ui_input hm_ui_text hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
