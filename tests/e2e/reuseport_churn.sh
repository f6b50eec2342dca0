#!/usr/bin/env bash
# The program on this host while a bucket of the kernel's listening table
# keeps changing: one process holds a SO_REUSEPORT group of 500 listeners on
# one port, and another opens and closes one more listener on that port as
# fast as it can. The kernel lists its table a page per read and finds its
# place again by position in the bucket, so each change between two reads
# lists one socket twice or skips one. Each of 40 runs must give the group's
# 500 rows, no more and no fewer (at most one run may miss, for a change of
# some other test's socket in the same bucket).
#
# Both sides are perl (from perl-base, which every Debian has), run from
# copies of perl named for their rows.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

command -v jq >/dev/null || skip "jq is not installed (as root: apt-get install jq)"
command -v perl >/dev/null || skip "perl is missing"

group_size=500
runs=40
[ "$(ulimit -n)" -gt $((group_size + 20)) ] || ulimit -n $((group_size + 64)) 2>/dev/null ||
    skip "the descriptor limit is below $((group_size + 20))"

mkdir -m 755 "$scratch/bin"
install -m 755 "$(readlink -f "$(command -v perl)")" "$scratch/bin/reuseport-group"
install -m 755 "$(readlink -f "$(command -v perl)")" "$scratch/bin/reuseport-churner"

cat >"$scratch/listen.pl" <<'PERL'
use strict;
use warnings;
use Socket qw(:all);

# listen.pl group COUNT SECONDS: COUNT listeners on one new port, which it prints.
# listen.pl churn PORT SECONDS: one listener on PORT, opened and closed in a loop.
my ($mode, $arg, $seconds) = @ARGV;
my $deadline = time() + $seconds;
my $parent = getppid();

sub listener {
    my ($port) = @_;
    socket(my $socket, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
    setsockopt($socket, SOL_SOCKET, SO_REUSEPORT, 1) or die "SO_REUSEPORT: $!";
    bind($socket, pack_sockaddr_in($port, INADDR_ANY)) or die "bind: $!";
    listen($socket, 16) or die "listen: $!";
    return $socket;
}

if ($mode eq 'group') {
    my @group = (listener(0));
    my ($port) = unpack_sockaddr_in(getsockname($group[0]));
    push @group, listener($port) for 2 .. $arg;
    $| = 1;
    print "$port\n";
    sleep 1 while time() < $deadline && getppid() == $parent;
} else {
    my $round = 0;
    while (time() < $deadline) {
        close(listener($arg));
        last if ++$round % 1000 == 0 && getppid() != $parent;
    }
}
PERL

pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    cleanup
}
trap stop_all EXIT

mkfifo "$scratch/port"
"$scratch/bin/reuseport-group" "$scratch/listen.pl" group "$group_size" 280 >"$scratch/port" &
pids+=($!)
read -r port <"$scratch/port"
[ -n "$port" ] || fail "the group did not start"
"$scratch/bin/reuseport-churner" "$scratch/listen.pl" churn "$port" 280 &
pids+=($!)

wrong=0
for run in $(seq "$runs"); do
    status=0
    "${program[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "run $run: exit status $status: $(cat "$scratch/out" "$scratch/err")"
    [ ! -s "$scratch/err" ] || fail "run $run: standard error holds: $(cat "$scratch/err")"
    rows=$(jq --argjson port "$port" \
        '[.data[] | select(.["{#PORT}"] == $port and .["{#PROCNAME}"] == "Reuseport-Group")] | length' \
        "$scratch/out")
    if [ "$rows" -ne "$group_size" ]; then
        echo "run $run: $rows rows of the group"
        wrong=$((wrong + 1))
    fi
done
echo "$((runs - wrong)) of $runs runs gave the group's $group_size rows"
[ "$wrong" -le 1 ] || fail "$wrong of $runs runs listed the group wrongly"
echo "passed"
