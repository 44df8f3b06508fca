set(MODULE_LINK hm::formats hm::terrain hm::core)
set(MODULE_TEST_LINK hm::testkit)
