set(MODULE_DEPS base)
