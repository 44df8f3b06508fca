# The main menu's background scene: the menu scene resource read into a world
# view with its terrain, its grouped models, its decals and its camera.
set(MODULE_DEPS terrain view gfx assets)
set(MODULE_LINK hm_formats_pkg hm_formats_ui_scene hm_core_base)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_ui hm_testkit_models hm_testkit_pkg hm_testkit_crs hm_testkit_scene)
