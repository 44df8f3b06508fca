# The platform's image codecs.
find_package(PkgConfig REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(HM_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(HM_WEBP REQUIRED IMPORTED_TARGET libwebp)
set(MODULE_LINK hm_core_base PNG::PNG PkgConfig::HM_TURBOJPEG PkgConfig::HM_WEBP)
set(MODULE_TEST_LINK hm_testkit_headers)
