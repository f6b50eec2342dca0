#!/usr/bin/env bash
# The program run as nobody on this host, as the Zabbix agent runs it as its
# own user: the status, a valid document in the program's layout, nothing on
# standard error, and the rows of the listeners this script starts:
#   - two sockets of a root process (a copy of perl named root-listener):
#     their rows are there, with an empty name;
#   - a socket of a process of nobody's (nobody-listener): named;
#   - a socket that the root process holds and has handed to a child that
#     became nobody (as a daemon hands its socket to its workers): named for
#     the child, the one holder nobody may look into.
# The same run as root first names every one of them, so the empty names are
# nobody's view and not rows that no run could name.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

[ "$(id -u)" -eq 0 ] || skip "running as nobody and starting root's listeners need root"
id nobody >/dev/null 2>&1 || skip "there is no user nobody"
command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
command -v perl >/dev/null || skip "perl is missing"
if ! command -v jq >/dev/null; then
    echo "installing jq"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends jq >/dev/null
fi
export LC_ALL=C

# Everything nobody runs lives in the world-readable scratch folder.
mkdir -m 755 "$scratch/bin"
install -m 755 "$PORTROSTER" "$scratch/bin/portroster"
perl_binary=$(readlink -f "$(command -v perl)")
install -m 755 "$perl_binary" "$scratch/bin/root-listener"
install -m 755 "$perl_binary" "$scratch/bin/nobody-listener"
as_nobody=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups --)

listener_pids=()
cleanup() {
    local pid
    for pid in "${listener_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${listener_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}

# The root process: ports of its two sockets, of the shared one and the pid
# of its child, once the child, nobody by then, runs nobody-listener, which
# says "ready". $^F keeps the shared socket open across the child's exec.
# shellcheck disable=SC2016
"$scratch/bin/root-listener" -e '
    use strict; use warnings; use Socket qw(:all);
    my ($nobody_listener, @as_nobody) = @ARGV;
    sub listener {
        socket(my $s, AF_INET, SOCK_STREAM, 0) or die "socket: $!";
        bind($s, pack_sockaddr_in(0, inet_aton($_[0]))) or die "bind: $!";
        listen($s, 8) or die "listen: $!";
        return $s;
    }
    sub port_of { return (unpack_sockaddr_in(getsockname($_[0])))[0] }
    my $one = listener("127.0.0.1");
    my $two = listener("127.0.0.2");
    $^F = 1000;
    my $shared = listener("127.0.0.3");
    $| = 1;
    my $child;
    $SIG{TERM} = sub { kill "TERM", $child if $child; exit 0 };
    $child = fork() // die "fork: $!";
    if ($child == 0) {
        close($one);
        close($two);
        exec(@as_nobody, $nobody_listener, "-e", q{$| = 1; print "ready\n"; sleep 120}) or die "exec: $!";
    }
    print "ports ", port_of($one), " ", port_of($two), " ", port_of($shared), " $child\n";
    sleep 120;
    kill "TERM", $child;' "$scratch/bin/nobody-listener" "${as_nobody[@]}" >"$scratch/root.out" 2>"$scratch/root.err" &
listener_pids+=($!)
root_pid=$!

# nobody's own process, in its own session.
# shellcheck disable=SC2016
"${as_nobody[@]}" "$scratch/bin/nobody-listener" -e '
    use strict; use warnings; use Socket qw(:all);
    socket(my $s, AF_INET, SOCK_STREAM, 0) or die "socket: $!";
    bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die "bind: $!";
    listen($s, 8) or die "listen: $!";
    $| = 1;
    print "ports ", (unpack_sockaddr_in(getsockname($s)))[0], "\n";
    sleep 120;' >"$scratch/nobody.out" 2>"$scratch/nobody.err" &
listener_pids+=($!)
nobody_pid=$!

ready() { grep -q '^ports ' "$scratch/root.out" && grep -qx ready "$scratch/root.out" && grep -q '^ports ' "$scratch/nobody.out"; }
for _ in $(seq 100); do
    ready && break
    kill -0 "$root_pid" 2>/dev/null || fail "root's listener ended: $(cat "$scratch/root.err")"
    kill -0 "$nobody_pid" 2>/dev/null || fail "nobody's listener ended: $(cat "$scratch/nobody.err")"
    sleep 0.1
done
ready || fail "the listeners did not start within 10 s"
read -r _ root_port root_port2 shared_port child_pid < <(grep '^ports ' "$scratch/root.out")
read -r _ nobody_port < <(grep '^ports ' "$scratch/nobody.out")
listener_pids+=("$child_pid")
[ "$(stat -c %U "/proc/$child_pid")" = nobody ] || fail "the child $child_pid is not nobody's"
echo "root's listener $root_pid on $root_port and $root_port2, sharing $shared_port with nobody's child" \
    "$child_pid; nobody's listener $nobody_pid on $nobody_port"

# run AS...: the program as AS... (nothing for root), from /, whose output
# goes to $scratch/out and $scratch/err, its exit status to $status.
run() {
    status=0
    (cd / && "$@" ${PORTROSTER_EMULATOR:+"$PORTROSTER_EMULATOR"} "$scratch/bin/portroster") \
        >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
}

# check WHAT ROWS: the last run ended with status 0, nothing on standard
# error and a document of the right shape, in the program's layout where no
# name needs an escape, that holds each row of the JSON array ROWS.
check() {
    local answer
    [ "$status" -eq 0 ] || fail "$1: exit status $status; stdout: $(head -c 2000 "$scratch/out"); stderr: $(head -c 2000 "$scratch/err")"
    [ ! -s "$scratch/err" ] || fail "$1: standard error holds: $(cat "$scratch/err")"
    answer=$(jq -rs --argjson rows "$2" "$jq_row_ok"'
        if length != 1 then "\(length) JSON values, want 1"
        elif (.[0] | type) != "object" or (.[0] | keys) != ["data"] then "not an object with the one key data"
        elif (.[0].data | type) != "array" then "data is \(.[0].data | type), not an array"
        elif (.[0].data | all(row_ok) | not) then "a row of the wrong shape"
        else .[0].data as $data
            | [$rows[] | select(. as $row | $data | any(.[]; . == $row) | not)]
            | if . == [] then "ok" else "missing rows \(tojson); rows on those ports: \(
                [.[]["{#PORT}"] as $port | $data[] | select(.["{#PORT}"] == $port)] | tojson)" end
        end' <"$scratch/out" 2>&1) || fail "$1: the document does not parse: $answer"
    [ "$answer" = ok ] || fail "$1: $answer"
    if ! grep -q '[\\]\|[^ -~]' "$scratch/out"; then
        jq --indent 4 . <"$scratch/out" | cmp -s - "$scratch/out" || fail "$1: the layout differs from jq --indent 4"
    fi
}

# row NAME PORT: one row as a JSON object.
row() { jq -cn --arg name "$1" --argjson port "$2" '{"{#PROCNAME}": $name, "{#PORT}": $port}'; }

echo "== as root, every listener named"
# The last holder in the byte order of the pids names the shared socket:
# the comparison is of texts on purpose.
shared_name=Root-Listener
# shellcheck disable=SC2071
[[ "$child_pid" > "$root_pid" ]] && shared_name=Nobody-Listener
run
check "as root" "[$(row Root-Listener "$root_port"), $(row Root-Listener "$root_port2"),
    $(row Nobody-Listener "$nobody_port"), $(row "$shared_name" "$shared_port")]"
echo "ok: named, the shared socket as $shared_name"

echo "== as nobody, root's listener without a name"
run "${as_nobody[@]}"
check "as nobody" "[$(row "" "$root_port"), $(row "" "$root_port2"),
    $(row Nobody-Listener "$nobody_port"), $(row Nobody-Listener "$shared_port")]"
if jq -e 'any(.data[]; .["{#PROCNAME}"] == "Root-Listener")' "$scratch/out" >/dev/null; then
    fail "as nobody, a row carries the name of root's listener"
fi
echo "ok: $(jq '.data | length' "$scratch/out") rows, root's without a name, nobody's named"

echo "passed"
