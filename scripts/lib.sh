# Shared by the scripts: package installation, timed stages, the compiler cache
# and the release configuration.

hm_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# HM_JOBS caps the parallel compiles (default: every core).
hm_jobs="${HM_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# CTest runs twice as many tests side by side (HM_TEST_JOBS sets another
# number): many of the game's runs wait on the clock, a peer or a timeout for
# most of their time (a multiplayer run: 49 s, 4 of them on the CPU). The
# release tests of a cold run on 2 pinned cores of a loaded machine took 228
# and 221 s with 4 at once, for 351 and 346 CPU s; their entries played with
# 2 at once (scripts/cpu-estimate) take 428 s, and main's stage took 441 s so.
hm_test_jobs_per_core=2
hm_test_jobs="${HM_TEST_JOBS:-$((hm_test_jobs_per_core * hm_jobs))}"
# Where the builds go: HM_BUILD_DIR/release and HM_BUILD_DIR/asan.
hm_build="$(realpath -m "${HM_BUILD_DIR:-$hm_root/build}")"

# Compiler cache outside the checkout, shared by every clone on this machine.
# ccache rewrites the paths under the checkout to relative ones and does not
# hash the working directory; -ffile-prefix-map takes the checkout's path out
# of the objects' debug information and __FILE__, so a fresh clone in another
# folder hits what an earlier build of the same sources left. The compile lines
# must hold no other absolute path (see cmake/HmModules.cmake).
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/hollenmark-ccache}"
export CCACHE_BASEDIR="$hm_root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-4G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime,time_macros}"
# Depend mode: on a miss the cache keys the object by the headers in the
# compiler's own dependency file instead of running the preprocessor once more
# first (0.3 to 0.6 CPU s a unit, every compile of a cold build). A hit is
# found as before, also in entries that the default mode stored; only a change
# that leaves the preprocessed text alike (a comment in a header) no longer hits.
# CCACHE_NODEPEND=true turns it off.
if [ -z "${CCACHE_DEPEND:-}" ] && [ -z "${CCACHE_NODEPEND:-}" ]; then
    export CCACHE_DEPEND=true
fi
# g++'s garbage-collector settings (HM_GCC_GC_PARAMS in cmake/HmOptions.cmake)
# change when memory is freed, not the object: the cache ignores them, so
# that objects built with and without them answer each other.
export CCACHE_IGNOREOPTIONS="${CCACHE_IGNOREOPTIONS:---param=ggc-min-expand=* --param=ggc-min-heapsize=*}"
# scripts/cpu-launcher records the CPU seconds of each compile the cache does
# not answer and of each link, for the cold-build estimate of scripts/test;
# the figures outlive the build folder in HM_CPU_STORE (next to the cache), so
# that a fresh clone whose compiles all hit still has them.
# The compiles and links run with scripts/hugepages.cpp preloaded (see there),
# built into the build folder by hm_build_hugepages.
hm_hugepages_lib="$hm_build/tools/hugepages.so"
hm_cmake_cache=("-DCMAKE_CXX_COMPILER_LAUNCHER=$hm_root/scripts/cpu-launcher;--preload=$hm_hugepages_lib;ccache"
    "-DCMAKE_CXX_LINKER_LAUNCHER=$hm_root/scripts/cpu-launcher;--preload=$hm_hugepages_lib"
    "-DCMAKE_CXX_FLAGS_INIT=-ffile-prefix-map=$hm_root/=")
hm_cpu_store="${HM_CPU_STORE:-${CCACHE_DIR%/}-cpu}"

# hm_build_hugepages [LIB]: builds the compiler's huge-page preload library
# (default: hm_hugepages_lib) when it is missing or older than its source. A
# failure only costs the speed: the launcher runs without a library that is
# not there.
hm_build_hugepages() {
    local lib="${1:-$hm_hugepages_lib}" src="$hm_root/scripts/hugepages.cpp"
    [ "$lib" -nt "$src" ] && return 0
    mkdir -p "${lib%/*}"
    if c++ -std=c++23 -O2 -shared -fPIC -o "$lib.tmp" "$src"; then
        mv "$lib.tmp" "$lib"
    else
        rm -f "$lib.tmp"
        echo "== the huge-page preload library did not build: compiling without it" >&2
    fi
}

# Installs the packages of a list file that are not installed yet.
hm_ensure_packages() {
    local list="$1" missing=() p
    while read -r p; do
        p="${p%%#*}"; p="${p//[[:space:]]/}"
        [ -z "$p" ] && continue
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done < "$list"
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# hm_children_cpu: the CPU seconds (user + system) that this shell's finished
# children used so far, from its stat line (fields 16 and 17, in ticks).
hm_children_cpu() {
    local st
    read -r -a st </proc/$$/stat
    echo $(( (st[15] + st[16]) / $(getconf CLK_TCK) ))
}

# hm_stage NAME COMMAND...: runs a command and prints how long it took, in
# wall seconds and in the CPU seconds of its processes (what it costs on a
# machine that others load); the times are kept in hm_stage_times for
# hm_stage_summary, the wall and CPU seconds in hm_stage_wall and hm_stage_cpu
# (by name).
hm_stage_times=()
declare -A hm_stage_cpu=() hm_stage_wall=()
hm_stage() {
    local name="$1"; shift
    local start=$SECONDS rc=0 cpu0 cpu
    cpu0="$(hm_children_cpu)"
    echo "== $name" >&2
    "$@" || rc=$?
    cpu=$(( $(hm_children_cpu) - cpu0 ))
    hm_stage_cpu["$name"]=$cpu
    hm_stage_wall["$name"]=$((SECONDS - start))
    echo "== $name: $((SECONDS - start)) s ($cpu CPU s)" >&2
    hm_stage_times+=("$(printf '%6d s %8d CPU s  %s' $((SECONDS - start)) "$cpu" "$name")")
    return $rc
}

hm_stage_summary() {
    [ ${#hm_stage_times[@]} -eq 0 ] && return 0
    echo "== stage times" >&2
    printf '%s\n' "${hm_stage_times[@]}" >&2
}

# Counts this run's compiles from the stats log that scripts/test points
# CCACHE_STATSLOG at, and prints the hit rate and the files that missed.
hm_cache_summary() {
    local log="${CCACHE_STATSLOG:-}"
    [ -n "$log" ] && [ -s "$log" ] || { echo "== compiler cache: no compiles" >&2; return 0; }
    awk '
        /^# / { file = substr($0, 3); next }
        /^(direct|preprocessed)_cache_hit$/ { hits++; next }
        /^cache_miss$/ { misses++; missed[++n] = file; next }
        END {
            total = hits + misses
            printf "== compiler cache: %d of %d compiles hit (%.1f%%)\n", hits, total, total ? 100 * hits / total : 0
            for (i = 1; i <= n && i <= 10; i++) printf "   missed: %s\n", missed[i]
            if (n > 10) printf "   ... and %d more\n", n - 10
        }' "$log" >&2
}

# The flags of the two passes: hm_configure_release and hm_configure_sanitizers
# use them, and so does scripts/measure-build, so that what it measures is the
# build that CI runs.
hm_release_args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DHM_TEST_OPTIMIZE=-O0)
# The sanitizer pass builds the product at -Og and the tests' own code at -O0.
# The instrumented product at -O0 ran the long suites two to four times slower
# (calls that optimisation inlines) and every process start wrote twice the
# checks' data, for no less compile time. -Og against -O1, a whole sanitizer
# pass on 8 cores with every compile a miss: build 4,658 -> 4,003 CPU s, tests
# 1,714 -> 1,795 (single suites 3 to 23 % slower, the whole stage 5 %), about
# four minutes less on 2 cores. Measured on eight units and kept as they are:
# -g0 compiled no faster (-g1 writes line tables and function names only, with
# no variable tracking), and a failure's stack keeps its file and line;
# --param=asan-instrumentation-with-call-threshold=0 on the tests' own code
# and -pipe saved nothing measurable. The tests' own code at -Og or -O1
# instead of -O0, two sanitizer test units (game nature, ui), CPU s: -O0 35.1
# and 45.0, -Og 35.8 and 54.0, -O1 59.6 and 105.0 (-Og's objects are 40 %
# smaller; whether its tests run faster enough to pay is not measured).
# The small numeric libraries that the tests spend most of their time in
# compile at -O2 (HM_OPTIMIZED_CODE in cmake/HmOptions.cmake).
# The tests' own code compiles without the checkers (see
# HM_TEST_COMPILE_OPTIONS in cmake/HmOptions.cmake): the code under test keeps
# both, and every allocation, the tests' own too, goes through ASan's
# allocator with its red zones and quarantine. What goes unchecked is an access
# that a test's own code makes, and the product's overrun of a buffer on a
# test's stack or in a test's globals (those have no red zones). Without ASan
# too, one unit each, CPU s, alternated: game nature tests 17.6 and 19.8 ->
# 13.8 and 15.3, ui tests 64.7 and 74.3 -> 45.2 and 56.1 (user CPU s); test
# units were 1,215 of the pass's 2,531 compile CPU s in the last cold run.
# Earlier, for UBSan alone: test units are about
# 56 % of the sanitizer build's CPU time (2,117 of 3,792 CPU s), and UBSan
# about a third of such a unit at -O0; one unit's compile, CPU s, two runs
# alternated on a machine loaded 10 to 13: game nature tests 36.1 and 39.2
# with both checkers, 23.5 and 25.5 without UBSan, 32.2 and 34.4 without
# ASan, 19.1 and 20.2 with neither; ui tests 50.6 and 45.5, 31.5 and 32.1,
# 39.2 and 43.1, 29.2 and 22.5. Of UBSan's checks, null and alignment are
# most of it (nature tests 38.8 and 40.6 -> 30.4 and 26.2, the object 34 ->
# 19 MB); without the pointer and bounds checks the object is 32 MB, without
# vptr, the arithmetic or the load checks under 1 % less. An inline function or template of the product's headers that a
# test instantiates exists unchecked in the test's objects; so that the
# product keeps its checks, every test binary of the pass links the
# archives whole ahead of its own objects (HM_STATIC_TEST_ENTRIES=1), and the
# linker keeps the product's instrumented copy of each such function. With
# shared modules, symbol interposition would pick the test's copy for the
# product's own calls instead.
hm_sanitizer_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og -g1" -DHM_TEST_OPTIMIZE=-O0
    -DHM_TEST_COMPILE_OPTIONS=-fno-sanitize=address,undefined -DHM_STATIC_TEST_ENTRIES=1
    -DHM_SANITIZE=ON -DHM_BENCH=OFF -DHM_SHARED_MODULES=ON "-DHM_OPTIMIZED_CODE=core;terrain;audio;path")

# The sanitizer runtime's options for the tests, unless the caller set its
# own. intercept_tls_get_addr=0: the runtime's notes of a loaded library's
# thread-local data misread glibc's allocator header as the data's bounds now
# and then, and the leak check's tracer then dies at exit (see
# apps/game/CMakeLists.txt); without the notes that data stays reachable as
# before. malloc_context_size=8: the stacks that the runtime keeps of every
# allocation and free (shown as "allocated by" and "freed by" in a report, and
# for a leak) are 8 frames deep instead of 30; the stack of the faulty access
# itself is whole. Hashing and storing the deeper stacks was 5 to 6 % of the
# harness runs' CPU time: AutosaveRun 48.6 and 48.7 -> 44.3 and 44.6 CPU s
# (alternated).
hm_sanitizer_options() {
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:malloc_context_size=8}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
}

hm_configure_release() {
    hm_build_hugepages
    cmake -S "$hm_root" -B "$hm_build/release" -G Ninja "${hm_release_args[@]}" \
        "${hm_cmake_cache[@]}" "$@" >/dev/null
}

hm_configure_sanitizers() {
    hm_build_hugepages
    cmake -S "$hm_root" -B "$hm_build/asan" -G Ninja "${hm_sanitizer_args[@]}" \
        "${hm_cmake_cache[@]}" "$@" >/dev/null
}
