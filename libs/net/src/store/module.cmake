set(MODULE_DEPS protocol)
