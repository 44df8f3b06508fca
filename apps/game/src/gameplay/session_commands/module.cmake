# The lockstep turn's commands applied in order, and the local player's
# feedback on its own: above the commands' door and the tools, so that the
# tools can use the door. The frame calls it.
set(MODULE_DEPS placement commands assets view audio loops)
set(MODULE_LINK hm_session_lockstep hm_sim_driver hm_ui_tree hm_core_base)
set(MODULE_TEST_LINK hm_app_screen hm_app_native hm_testkit_gameworld hm_testkit_headers)
