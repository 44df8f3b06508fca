# The mod manager's browser: a tab per mod site, its requests and installs.
set(MODULE_DEPS game loops)
set(MODULE_LINK hm_core_base)
