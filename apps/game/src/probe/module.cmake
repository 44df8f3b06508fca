# The probe: command lines answered with JSON values (nlohmann-json, header
# only), and the synthetic clicks, combo choices and typing that the boot
# capture's scripted input shares with it.
find_package(nlohmann_json 3.10 REQUIRED)
set(MODULE_DEPS game loops platform settings)
set(MODULE_LINK nlohmann_json::nlohmann_json hm_ui_query hm_ui_input hm_ui_tree hm_ui_text hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers)
