#!/usr/bin/env bash
# The agent's item as `cmake --install` writes it into a DESTDIR, from a build
# tree of this source configured here (its component, agent-item, installs
# without a build of the program); the tree is configured once in full and
# then again, as an administrator would:
#   - by default, the packaged file byte for byte;
#   - with PORTROSTER_AGENT_SUDO=ON, the same file with the command run through
#     sudo -n, still so after the tree is configured again without the
#     setting and installed again (an upgrade), and following --prefix.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

: "${PORTROSTER_SOURCE_DIR:?PORTROSTER_SOURCE_DIR must name the source tree}"
command -v ninja >/dev/null || skip "ninja is missing"
packaged=$PORTROSTER_SOURCE_DIR/packaging/portroster.conf
item_dir=etc/zabbix/zabbix_agentd.conf.d

tree=$scratch/build

# configure [SETTING...]: configures the tree, or configures it again.
configure() {
    cmake -S "$PORTROSTER_SOURCE_DIR" -B "$tree" -G Ninja -DPORTROSTER_TESTS=OFF "$@" \
        >"$scratch/cmake.log" 2>&1 || fail "configure: $(cat "$scratch/cmake.log")"
}

# install_item [OPTION...]: installs the tree's item into an empty $scratch/root.
install_item() {
    rm -rf "$scratch/root"
    DESTDIR=$scratch/root cmake --install "$tree" --component agent-item "$@" \
        >"$scratch/cmake.log" 2>&1 || fail "install: $(cat "$scratch/cmake.log")"
}

# expect_item WHAT LINE: the installed item is the packaged file with its
# command line replaced by LINE.
expect_item() {
    local installed=$scratch/root/$item_dir/portroster.conf
    [ -f "$installed" ] || fail "$1: no $item_dir/portroster.conf installed"
    grep -q '^UserParameter=portroster.discovery,/usr/local/bin/portroster$' "$packaged" ||
        fail "the packaged file has no plain item line"
    sed "s|^UserParameter=portroster.discovery,.*|$2|" "$packaged" >"$scratch/want"
    diff -u "$scratch/want" "$installed" >&2 || fail "$1: the installed item differs"
    echo "ok: $1"
}

configure
install_item
cmp "$packaged" "$scratch/root/$item_dir/portroster.conf" >&2 || fail "default: the item is not the packaged file"
echo "ok: default, the packaged file byte for byte"

configure -DPORTROSTER_AGENT_SUDO=ON
install_item
expect_item "PORTROSTER_AGENT_SUDO=ON" 'UserParameter=portroster.discovery,sudo -n /usr/local/bin/portroster'
configure
install_item
expect_item "configured again without the setting" 'UserParameter=portroster.discovery,sudo -n /usr/local/bin/portroster'
install_item --prefix /usr
expect_item "PORTROSTER_AGENT_SUDO=ON, --prefix /usr" 'UserParameter=portroster.discovery,sudo -n /usr/bin/portroster'

echo "passed"
