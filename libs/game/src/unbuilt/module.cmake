set(MODULE_DEPS model passes sites jobs fire blight)
set(MODULE_LINK hm::core)
