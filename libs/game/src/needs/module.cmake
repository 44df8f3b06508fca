set(MODULE_DEPS model stock)
