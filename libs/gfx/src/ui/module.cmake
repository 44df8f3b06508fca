# The UI sprite renderer: it draws the dialog framework's own draw items and
# image records, so it links the framework's painting and resources (the
# framework never calls the GPU).
set(MODULE_DEPS gpu texture)
set(MODULE_LINK hm_ui_draw hm_ui_tree hm_ui_resources hm_formats_texture hm_formats_world_mesh)
find_package(PNG REQUIRED)
set(MODULE_TEST_LINK hm_testkit_headers hm_testkit_ui hm_testkit_uiinput hm_testkit_pkg hm_testkit_crs
    hm_ui_layout hm_ui_dialog hm_ui_instantiate hm_ui_controls hm_testkit_picture PNG::PNG)
