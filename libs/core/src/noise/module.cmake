set(MODULE_DEPS crt base)
