find_package(PkgConfig REQUIRED)
pkg_check_modules(HM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
set(MODULE_LINK PkgConfig::HM_SDL2 hm_core_base)
