# The entry point's tools: the PNG writer (libpng), the preparation of a world
# for drawing and the capture tool.
find_package(PNG REQUIRED)
set(MODULE_DEPS gfx menu view)
set(MODULE_LINK PNG::PNG hm_sim_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_crs hm_testkit_pkg hm_terrain_pipeline)
