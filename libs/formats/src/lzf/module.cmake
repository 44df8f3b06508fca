# liblzf is a reference for the tests only; the product never links it.
if(HM_TESTS)
  find_package(liblzf REQUIRED)
  set(MODULE_TEST_LINK hm_testkit_pkg liblzf::liblzf)
endif()
