# Shared by the scripts: package installation and timed stages.

hm_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
hm_jobs="$(nproc 2>/dev/null || echo 2)"

# Compiler cache outside the checkout, shared by every clone on this machine:
# paths are rewritten relative to the checkout so a fresh clone elsewhere hits.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/hollenmark-ccache}"
export CCACHE_BASEDIR="$hm_root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-include_file_mtime,include_file_ctime,time_macros}"
hm_cmake_cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    "-DCMAKE_CXX_FLAGS_INIT=-ffile-prefix-map=$hm_root/=")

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

# hm_stage NAME COMMAND...: runs a command and prints how long it took.
hm_stage() {
    local name="$1"; shift
    local start=$SECONDS
    echo "== $name" >&2
    "$@"
    echo "== $name: $((SECONDS - start)) s" >&2
}

hm_configure_release() {
    cmake -S "$hm_root" -B "$hm_root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "${hm_cmake_cache[@]}" "$@" >/dev/null
}
