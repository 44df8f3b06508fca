# The test client of the relay's tests drives the benchmark's games; the load
# benchmark's games are the game's own relay connections, and its relay runs
# in a process of its own (the tests' relay, built with the tests).
target_link_libraries(hm_bench_server PRIVATE hm_server_relay_client hm_net_peer hm_net_client)
if(TARGET hm_relay_for_tests)
  add_dependencies(hm_bench_server hm_relay_for_tests)
endif()
