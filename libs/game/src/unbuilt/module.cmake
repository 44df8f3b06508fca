set(MODULE_DEPS model passes sites jobs)
set(MODULE_LINK hm::core)
