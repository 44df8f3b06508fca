# The tutorial and scenario list dialogs of the main menu: their rows from
# the scenario list, the selection and the choice.
set(MODULE_DEPS loops game)
set(MODULE_LINK hm_formats_ui_tutorial hm_ui_tree hm_ui_instantiate hm_ui_controls hm_ui_resources hm_core_base)
set(MODULE_TEST_LINK hm_testkit_ui hm_testkit_pkg hm_testkit_headers hm_formats_datagen)
