# liblzf, the reference that the LZF benchmarks run beside ours.
find_package(liblzf REQUIRED)
target_link_libraries(hm_bench_formats PRIVATE liblzf::liblzf)
