# The UI benchmarks lay out and paint dialogs.
target_link_libraries(hm_bench_app PRIVATE hm::ui)
