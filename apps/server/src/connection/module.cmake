set(MODULE_DEPS serve watch health)
