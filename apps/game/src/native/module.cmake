# The entry point's tools: the PNG writer (libpng) and the capture tool.
find_package(PNG REQUIRED)
set(MODULE_DEPS gfx)
set(MODULE_LINK PNG::PNG)
set(MODULE_TEST_LINK hm_testkit_headers)
