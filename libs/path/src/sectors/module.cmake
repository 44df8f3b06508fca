set(MODULE_DEPS pathfind)
