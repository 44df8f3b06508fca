set(MODULE_DEPS health)
