# The walk over a highlight mesh is built into the target itself: the
# application's libraries are not part of the fuzz build.
set(FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/apps/game/src/gfx/highlight_mesh.cpp)
set(FUZZ_INCLUDE ${CMAKE_SOURCE_DIR}/apps/game/include ${CMAKE_SOURCE_DIR}/libs/gfx/include)
set(FUZZ_LINK hm_formats_world_pose hm_formats_world_entity)
