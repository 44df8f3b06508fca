# The recording, lockstep, link and watch modules alone, so the benchmark does not
# wait on the rest of the library; a real relay for the turn benchmark.
target_link_libraries(hm_bench_session PRIVATE hm_session_recording hm_session_lockstep hm_session_link hm_session_watch hm_server_lib)
