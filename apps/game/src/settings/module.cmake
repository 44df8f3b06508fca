set(MODULE_DEPS platform)
