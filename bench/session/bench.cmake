# The recording module alone, so the benchmark does not wait on the rest of the library.
target_link_libraries(hm_bench_session PRIVATE hm_session_recording)
