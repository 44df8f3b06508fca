configure_file(${dir}/version.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/version.cpp @ONLY)
set(MODULE_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/version.cpp)
