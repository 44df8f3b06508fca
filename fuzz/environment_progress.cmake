set(FUZZ_LINK hm_game_environment)
