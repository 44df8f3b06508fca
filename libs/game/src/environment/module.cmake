set(MODULE_DEPS model)
