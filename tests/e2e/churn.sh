#!/usr/bin/env bash
# The program on this host while it changes under every run: a few hundred
# runs, two at a time, while background loops start and end listeners and
# other processes and open and close descriptors. Every run must end within
# its time limit with status 0, nothing on standard error and one JSON value
# of the document's shape, laid out as the program lays it out, that holds the
# row of our steady listener, whose own descriptors keep changing.
#
# The churn (perl, from perl-base, which every Debian has; only modules of
# perl-base), run from a copy of perl named churn-listener:
#   - anchor: one steady listener, the process duplicating it and a few other
#     descriptors (a file, a pipe, an unbound socket) up to a hundred at a
#     time and closing them again, in random order;
#   - listeners (two loops): children that each listen for a few
#     milliseconds, some connecting to themselves (established and
#     TIME_WAIT lines), some handing the socket to a grandchild, some holding
#     it across exec of sleep;
#   - forks: processes that end at once or exec true, tens a second.
# Each loop ends by itself when its deadline passes or this script is gone;
# the exit trap ends them first.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

install_missing() {  # PACKAGE COMMAND
    command -v "$2" >/dev/null && return 0
    [ "$(id -u)" -eq 0 ] || skip "$1 is not installed (as root: apt-get install $1)"
    echo "installing $1"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$1" >/dev/null
}
install_missing jq jq
command -v perl >/dev/null || skip "perl is missing"

# Under qemu or the sanitizers a run costs several times more. The runs stop
# early when their time is up, so that a loaded host still ends well within
# ctest's 300 s.
planned=300
if [ -n "${PORTROSTER_EMULATOR:-}" ] || LC_ALL=C grep -qa __asan_init "$PORTROSTER"; then planned=150; fi
workers=2
budget=150       # seconds in which new runs may start
run_limit=60     # seconds one run may take before it counts as hung
churn_seconds=280

mkdir -m 755 "$scratch/bin"
install -m 755 "$(readlink -f "$(command -v perl)")" "$scratch/bin/churn-listener"
churn_name=Churn-Listener

cat >"$scratch/churn.pl" <<'PERL'
use strict;
use warnings;
use POSIX ();
use Socket qw(:all);
use List::Util qw(shuffle);

my ($mode, $seconds, $portfile) = @ARGV;
my $parent = getppid();
my $deadline = time() + $seconds;
my %count = (listeners => 0, processes => 0, descriptors => 0);
my %children;
my $loop = $$;

sub report {
    kill 'KILL', keys %children;
    syswrite STDOUT, join('', map { "$_ $count{$_}\n" } sort keys %count);
    POSIX::_exit(0);
}
# A child forked while the signal was pending runs the handler too: it just ends.
$SIG{TERM} = sub { POSIX::_exit(0) if $$ != $loop; report() };

# A child leaves its siblings and the counters to the loop.
sub alone { %children = (); $SIG{TERM} = 'DEFAULT' }

sub going { return time() < $deadline && getppid() == $parent }
sub pause { select(undef, undef, undef, $_[0]) }

# Seconds since boot, to the hundredth (perl-base has no Time::HiRes).
sub uptime {
    open(my $file, '<', '/proc/uptime') or die "/proc/uptime: $!";
    return (split(' ', scalar <$file>))[0];
}

# Keeps the loop and its ended children under a fifth of one processor,
# however slow forks are on this host.
my $started = uptime();
sub throttle {
    my ($user, $system, $childUser, $childSystem) = times();
    my $ahead = ($user + $system + $childUser + $childSystem) / 0.2 - (uptime() - $started);
    pause($ahead) if $ahead > 0;
}

sub listener {
    socket(my $s, AF_INET, SOCK_STREAM, 0) or die "socket: $!";
    bind($s, pack_sockaddr_in(0, inet_aton('127.0.0.1'))) or die "bind: $!";
    listen($s, 8) or die "listen: $!";
    return $s;
}

sub port_of { return (unpack_sockaddr_in(getsockname($_[0])))[0] }

# The steady listener stays on its descriptor; copies of it and of other
# kinds of descriptors come and go around it.
sub anchor {
    my $steady = listener();
    open(my $out, '>', "$portfile.new") or die "$portfile.new: $!";
    print $out port_of($steady), "\n";
    close($out);
    rename("$portfile.new", $portfile) or die "rename: $!";
    my $null = POSIX::open('/dev/null', POSIX::O_RDONLY()) // die "/dev/null: $!";
    my ($read, $write) = POSIX::pipe();
    socket(my $unbound, AF_INET, SOCK_STREAM, 0) or die "socket: $!";
    my @sources = (fileno($steady), $null, $read, $write, fileno($unbound));
    while (going()) {
        my @held;
        for (1 .. 1 + int(rand(100))) {
            my $fd = POSIX::dup($sources[rand @sources]);
            push @held, $fd if defined $fd;
        }
        $count{descriptors} += @held;
        POSIX::close($_) for shuffle(@held);
        pause(0.002);
        throttle();
    }
}

# One short-lived listener, in one of four ways.
sub brief_listener {
    my $way = int(rand(4));
    $^F = 1000 if $way == 2;    # the socket survives exec
    my $socket = listener();
    if ($way == 0) {
        socket(my $client, AF_INET, SOCK_STREAM, 0) or die "socket: $!";
        connect($client, getsockname($socket)) or die "connect: $!";
        accept(my $server, $socket) or die "accept: $!";
        pause(rand(0.01));
        close($client);
        close($server);
    } elsif ($way == 1) {
        my $pid = fork();
        if (defined $pid && $pid == 0) { pause(rand(0.01)); POSIX::_exit(0) }
        pause(rand(0.03));
        waitpid($pid, 0) if defined $pid;
        return;
    } elsif ($way == 2) {
        exec('/bin/sleep', sprintf('%.3f', rand(0.03))) or POSIX::_exit(0);
    }
    pause(rand(0.03));
}

sub listeners {
    while (going()) {
        while ((my $pid = waitpid(-1, POSIX::WNOHANG())) > 0) { delete $children{$pid} }
        if (keys %children >= 4) { pause(0.002); next }
        my $pid = fork();
        if (!defined $pid) { pause(0.01); next }
        if ($pid == 0) { alone(); brief_listener(); POSIX::_exit(0) }
        $children{$pid} = 1;
        $count{listeners}++;
        $count{processes}++;
        pause(0.01);
        throttle();
    }
}

sub forks {
    while (going()) {
        my $pid = fork();
        if (defined $pid && $pid == 0) {
            alone();
            exec('/bin/true') if rand() < 0.2;
            POSIX::_exit(0);
        }
        if (defined $pid) {
            waitpid($pid, 0);
            $count{processes}++;
        }
        pause(0.005);
        throttle();
    }
}

my %modes = (anchor => \&anchor, listeners => \&listeners, forks => \&forks);
($modes{$mode} // die "unknown mode $mode")->();
report();
PERL

churn_pids=()
worker_pids=()
cleanup() {
    local pid
    touch "$scratch/stop"
    for pid in "${worker_pids[@]}" "${churn_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${worker_pids[@]}" "${churn_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}

for mode in anchor listeners listeners forks; do
    index=${#churn_pids[@]}
    "$scratch/bin/churn-listener" "$scratch/churn.pl" "$mode" "$churn_seconds" "$scratch/anchor.port" \
        >"$scratch/churn.$index" 2>"$scratch/churn.$index.err" </dev/null &
    churn_pids+=($!)
done
for _ in $(seq 100); do
    [ -s "$scratch/anchor.port" ] && break
    kill -0 "${churn_pids[0]}" 2>/dev/null || fail "the anchor ended: $(cat "$scratch/churn.0.err")"
    sleep 0.1
done
[ -s "$scratch/anchor.port" ] || fail "the anchor did not listen within 10 s"
anchor_port=$(cat "$scratch/anchor.port")

# Prints "ok ROWS" for a document of the right shape that holds the anchor's
# row once, or what is wrong with it.
# shellcheck disable=SC2016
verdict="$jq_row_ok"'
    if length != 1 then "\(length) JSON values, want 1"
    elif (.[0] | type) != "object" or (.[0] | keys) != ["data"] then "not an object with the one key data"
    elif (.[0].data | type) != "array" then "data is \(.[0].data | type), not an array"
    elif (.[0].data | all(row_ok) | not) then
        "a row of the wrong shape: \(.[0].data | map(select(row_ok | not)) | .[0] | tojson)"
    else
        (.[0].data | map(select(. == {"{#PROCNAME}": $name, "{#PORT}": $port})) | length) as $anchors
        | if $anchors != 1 then "\($anchors) rows for the anchor \($name) on port \($port), want 1"
          else "ok \(.[0].data | length)" end
    end'

# run_once WORKER N: one run and its checks; appends "ROWS LAID_OUT CHECKSUM"
# to the worker's tally, LAID_OUT 1 when the layout was compared with jq's.
run_once() {
    local worker=$1 n=$2 out="$scratch/out.$1" err="$scratch/err.$1" status=0 answer laid_out=0
    timeout -k 5 "$run_limit" "${program[@]}" >"$out" 2>"$err" </dev/null || status=$?
    case $status in
    0) ;;
    124 | 137) fail "run $n hung: no end within $run_limit s" ;;
    *) fail "run $n: exit status $status; stderr: $(head -c 2000 "$err"); stdout: $(head -c 2000 "$out")" ;;
    esac
    [ ! -s "$err" ] || fail "run $n: standard error holds: $(head -c 2000 "$err")"
    answer=$(jq -rs --arg name "$churn_name" --argjson port "$anchor_port" "$verdict" <"$out" 2>&1) ||
        fail "run $n: the document does not parse: $answer; it begins: $(head -c 500 "$out")"
    case $answer in
    ok\ *) ;;
    *) fail "run $n: $answer" ;;
    esac
    # jq writes this layout too, except for the escapes: where no name needs
    # one, its rendering must be the program's byte for byte.
    if ! LC_ALL=C grep -q '[\\]\|[^ -~]' "$out"; then
        jq --indent 4 . <"$out" | cmp -s - "$out" ||
            fail "run $n: the layout differs from jq --indent 4: $(jq --indent 4 . <"$out" | diff - "$out" | head -20)"
        laid_out=1
    fi
    echo "${answer#ok } $laid_out $(cksum <"$out" | tr ' ' :)" >>"$scratch/tally.$worker"
}

# worker W: runs W, W + workers, ... until the plan is done, time is up or
# another worker failed.
worker() {
    local n=$1 now
    : >"$scratch/tally.$1"
    while [ "$n" -le "$planned" ] && [ ! -e "$scratch/stop" ]; do
        printf -v now '%(%s)T' -1
        [ "$now" -lt "$deadline" ] || break
        run_once "$1" "$n"
        n=$((n + workers))
    done
}

printf -v started '%(%s)T' -1
deadline=$((started + budget))
echo "== $planned runs, $workers at a time, anchor on port $anchor_port"
for w in $(seq "$workers"); do
    (trap '[ $? -eq 0 ] || touch "$scratch/stop"' EXIT; worker "$w") &
    worker_pids+=($!)
done
failed=0
for pid in "${worker_pids[@]}"; do wait "$pid" || failed=1; done
worker_pids=()
printf -v ended '%(%s)T' -1
[ "$failed" -eq 0 ] || fail "a run failed (above)"

for index in "${!churn_pids[@]}"; do
    kill -0 "${churn_pids[$index]}" 2>/dev/null ||
        fail "churn loop $index ended early: $(cat "$scratch/churn.$index.err")"
done
for pid in "${churn_pids[@]}"; do kill "$pid"; done
for index in "${!churn_pids[@]}"; do
    wait "${churn_pids[$index]}" || fail "churn loop $index: status $?: $(cat "$scratch/churn.$index.err")"
    [ ! -s "$scratch/churn.$index.err" ] || fail "churn loop $index: $(cat "$scratch/churn.$index.err")"
done
churn_pids=()

read -r runs rows laid_out distinct < <(cat "$scratch"/tally.* |
    awk '{ runs++; rows += $1; laid += $2; if (!seen[$3]++) distinct++ }
         END { print runs + 0, rows + 0, laid + 0, distinct + 0 }')
read -r listeners processes descriptors < <(cat "$scratch"/churn.[0-9] |
    awk '{ n[$1] += $2 } END { print n["listeners"] + 0, n["processes"] + 0, n["descriptors"] + 0 }')
note=
[ "$runs" -ge "$planned" ] || note=" (time was up after $runs of $planned)"
echo "churn: $runs runs in $((ended - started)) s$note, $rows rows seen, $distinct distinct documents," \
    "$laid_out compared with jq's layout; meanwhile $listeners listeners, $processes processes and" \
    "$descriptors descriptors came and went"
[ "$runs" -gt 0 ] || fail "no run was made"
echo "passed"
