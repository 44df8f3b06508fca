# Scripted input on dialogs, for the dialog framework's tests and benchmarks.
set(MODULE_DEPS ui)
set(MODULE_LINK hm_ui_input hm_ui_dialog hm_ui_layout)
