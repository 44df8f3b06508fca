# The scene view's loaders, compiled in (the application is not part of a
# fuzz build), with the readers and writers they use.
set(FUZZ_LINK hm_formats_world hm_formats_world_mesh hm_formats_pkg hm_formats_ui_scene hm_formats_datagen hm_gfx_skin
    hm_testkit_scene)
set(FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/apps/game/src/view/scene_assets.cpp)
set(FUZZ_INCLUDE ${CMAKE_SOURCE_DIR}/apps/game/include)
