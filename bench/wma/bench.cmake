# The decoder's ffmpeg-made fixtures serve as input.
target_compile_definitions(hm_bench_wma PRIVATE HM_WMA_FIXTURES="${CMAKE_SOURCE_DIR}/libs/wma/tests/decoder/data")
