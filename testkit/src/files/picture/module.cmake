# Reference pictures for rendering tests: reading and writing RGBA PNG files
# with libpng's simplified API, and counting the pixels off a reference.
find_package(PNG REQUIRED)
set(MODULE_LINK PNG::PNG)
