# The test client of the relay's tests drives the benchmark's games.
target_include_directories(hm_bench_server PRIVATE ${CMAKE_SOURCE_DIR}/apps/server/tests/support)
target_link_libraries(hm_bench_server PRIVATE hm_net_peer)
