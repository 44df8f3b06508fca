configure_file(${dir}/version.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/version.cpp @ONLY)
set(MODULE_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/version.cpp)
# Written anew for every commit (it holds the hash): it compiles on its own, so
# that a new commit does not rebuild the unit of the rest of the library.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/version.cpp PROPERTIES GENERATED ON)
