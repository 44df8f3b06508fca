set(MODULE_DEPS world_mesh)
set(MODULE_TEST_LINK hm_testkit_world)
if(HM_TESTS)
  # The reference computation of the pose tests.
  find_package(Eigen3 REQUIRED)
  list(APPEND MODULE_TEST_LINK Eigen3::Eigen)
endif()
