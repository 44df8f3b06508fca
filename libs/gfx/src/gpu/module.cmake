set(MODULE_LINK OpenGL::OpenGL OpenGL::EGL hm::core)
