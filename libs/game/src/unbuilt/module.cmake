set(MODULE_DEPS model passes sites jobs dispatch)
set(MODULE_LINK hm::core)
