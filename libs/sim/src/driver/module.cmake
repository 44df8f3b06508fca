set(MODULE_DEPS base)
# Passes that are not built yet run as the testkit's stand-ins.
set(MODULE_LINK hm_testkit_sim hm::formats)
set(MODULE_TEST_LINK hm::testkit)
