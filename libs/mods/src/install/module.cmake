# The unpacking of a downloaded mod (libzip for ZIP archives) and the writing
# of its packages into the data folder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HM_LIBZIP REQUIRED IMPORTED_TARGET libzip)
set(MODULE_DEPS site packages)
set(MODULE_LINK hm_core_base PkgConfig::HM_LIBZIP)
set(MODULE_TEST_LINK hm_testkit_headers)
