set(MODULE_DEPS model query)
