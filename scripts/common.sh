# Shared by run.sh and test.sh: install what is missing, configure and build.
# shellcheck shell=bash

QM_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QM_BUILD_DIR=${QM_BUILD_DIR:-"$QM_ROOT/build"}

qm_now() { date +%s; }

qm_log() { printf '[quillmere] %s\n' "$*"; }

# Installs every package of scripts/deps.txt that is not installed yet.
qm_install_deps() {
    local wanted missing=()
    wanted=$(grep -v '^\s*#' "$QM_ROOT/scripts/deps.txt" | awk 'NF {print $1}')
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        qm_log "all ${#wanted} packages present"
        return 0
    fi
    qm_log "installing ${#missing[@]} missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # Another install may hold the package lock for a while; wait for it instead of failing.
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

qm_ccache_env() {
    export CCACHE_BASEDIR="$QM_ROOT"
    export CCACHE_NOHASHDIR=1
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/quillmere-ccache}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    # Precompiled headers are cacheable only with these.
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
}

qm_configure() {
    qm_ccache_env
    cmake -S "$QM_ROOT" -B "$QM_BUILD_DIR" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_WERROR=ON "$@"
}

qm_build() {
    qm_ccache_env
    cmake --build "$QM_BUILD_DIR" --parallel "$(nproc)" "$@"
}
