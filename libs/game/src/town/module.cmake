set(MODULE_DEPS model world)
