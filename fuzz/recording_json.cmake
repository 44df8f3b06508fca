# The recording module alone: the JSON reader and the line reader are all it needs.
set(FUZZ_LINK hm_session_recording)
