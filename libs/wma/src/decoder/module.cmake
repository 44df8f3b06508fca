find_package(PkgConfig REQUIRED)
pkg_check_modules(HM_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
set(MODULE_LINK PkgConfig::HM_AVCODEC hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers)
