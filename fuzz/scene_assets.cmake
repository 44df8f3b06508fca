set(FUZZ_LINK hm_app_view hm::testkit)
