# Shared by the scripts: package installation and timed stages.

hm_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
hm_jobs="$(nproc 2>/dev/null || echo 2)"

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
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" "$@" >/dev/null
}
