# Shared by the tools/ scripts: installs the Debian packages a step needs when
# they are missing (as root), or names them and stops (as anyone else).

set -euo pipefail

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || echo "$package"
    done
}

# ensure_packages PACKAGE...: installs what is missing of PACKAGE...
ensure_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: $(echo $missing)" >&2
        echo "install them as root: apt-get install $(echo $missing)" >&2
        exit 1
    fi
    echo "installing: $(echo $missing)"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# What building needs, for both builds.
build_packages=(cmake ninja-build g++ g++-multilib)
# Where this kernel cannot run 32-bit programs, the i386 tests run under qemu.
if ! /lib/ld-linux.so.2 --help >/dev/null 2>&1; then build_packages+=(qemu-user); fi
# What the tests need on top: GoogleTest's sources, and the tools the
# end-to-end and agent tests run.
test_packages=(googletest util-linux iproute2 zabbix-agent zabbix-agent2 jq)

# build_preset NAME: configures and builds one preset.
build_preset() {
    cmake --preset "$1" -S "$repo_root" >/dev/null
    cmake --build --preset "$1"
}
