set(MODULE_LINK OpenGL::OpenGL OpenGL::EGL hm::core)
set(MODULE_TEST_LINK hm_testkit_headers)
