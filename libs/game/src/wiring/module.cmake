set(MODULE_DEPS model dispatch sites cemetery passes piles people hiring agents callbacks chartree construction demolition fields immigration needs nomads production services sounds town trade_actions trade views actions changes workplace character fire crops fishing gatherers nature tornado world wildlife pastures)
set(MODULE_TEST_LINK hm_testkit_town)
