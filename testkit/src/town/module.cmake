set(MODULE_LINK hm::game)
