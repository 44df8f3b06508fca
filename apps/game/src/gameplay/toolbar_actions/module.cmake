# What the toolbar's clicks and hot keys do in a running game, tools started
# by name and the build buttons' cost tooltip. It reads the game screen's
# record through its header; the input mapping, the frame and the script
# call it.
set(MODULE_DEPS utility entity_clicks placement commands hud toolbar pause_menu assets view audio loops game)
set(MODULE_LINK hm_formats_economy_tools hm_formats_pkg hm_ui_layout hm_ui_tree hm_session_lockstep hm_session_recording
    hm_sim_base hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers hm_testkit_ui hm_testkit_pkg)
