#!/usr/bin/env bash
# portroster against the real kernel: while a few listeners of our own run
# beside whatever else this host has, the ports it reports must be, as a
# multiset, those of `ss -H -ltn4`, and each row's name must be the
# title-cased basename of the executable of the holder that sorts last (by
# the bytes of its pid) among those `ss -ltn4p` names for a socket on that
# port, or empty when ss names none. Real hosts change under a run (other
# tests start and end listeners beside this one), so up to four snapshots
# are taken: one during which ss saw no change must agree in full; when the
# host never held still, the last one must agree on every socket that ss saw both
# before and after portroster ran, and any further row must be on a port that
# held no such steady socket.
#
# Our listeners (perl, from perl-base, which every Debian has): two sockets
# on one port at 127.0.0.1 and 127.0.0.2, one at 127.0.0.3 that a child
# keeps across exec of a copy of perl named web.front-end_x, and one at ::1
# that must not be reported.
set -euo pipefail
export LC_ALL=C

: "${PORTROSTER:?PORTROSTER must name the program under test}"
run_program=("$PORTROSTER")
[ -n "${PORTROSTER_EMULATOR:-}" ] && run_program=("$PORTROSTER_EMULATOR" "$PORTROSTER")

if ! command -v ss >/dev/null; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq iproute2 >/dev/null 2>&1 || true
    fi
    command -v ss >/dev/null || { echo "skipped: ss (iproute2) is missing and cannot be installed"; exit 0; }
fi
command -v perl >/dev/null || { echo "skipped: perl is missing"; exit 0; }

work=$(mktemp -d)
listener_pid=
cleanup() {
    [ -n "$listener_pid" ] && kill "$listener_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The listeners' process; prints "PORT SHARED_PORT V6PORT" once all listen,
# ends its child on SIGTERM and ends by itself after two minutes.
start_listeners() {
    local other=$work/web.front-end_x
    cp "$(readlink -f "$(command -v perl)")" "$other" 2>/dev/null && chmod +x "$other" &&
        "$other" -e 1 2>/dev/null || other=$(command -v perl)
    # shellcheck disable=SC2016
    perl -e '
        use strict; use warnings; use Socket qw(:all);
        $^F = 1000;   # keep the sockets open across exec
        sub listener { my ($family, $addr) = @_;
            socket(my $s, $family, SOCK_STREAM, 0) or return undef;
            bind($s, $addr) or return undef;
            listen($s, 8) or return undef;
            return $s; }
        sub port_of { my $s = shift; return $s ? (unpack_sockaddr_in(getsockname($s)))[0] : 0; }
        my $one = listener(AF_INET, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die "listen: $!";
        my $port = port_of($one);
        my $two = listener(AF_INET, pack_sockaddr_in($port, inet_aton("127.0.0.2"))) or die "listen: $!";
        my $shared = listener(AF_INET, pack_sockaddr_in(0, inet_aton("127.0.0.3"))) or die "listen: $!";
        my $v6 = listener(AF_INET6, pack_sockaddr_in6(0, inet_pton(AF_INET6, "::1")));
        my $v6port = $v6 ? (unpack_sockaddr_in6(getsockname($v6)))[0] : 0;
        my $child = fork() // die "fork: $!";
        if ($child == 0) { close($one); close($two); close($v6) if $v6;
            exec($ARGV[0], "-e", "sleep 120") or exit 1; }
        $SIG{TERM} = sub { kill "TERM", $child; exit 0 };
        select(undef, undef, undef, 0.3);   # the child has exec-ed by now
        $| = 1; print "$port ", port_of($shared), " $v6port\n";
        sleep 120; kill "TERM", $child;' "$other" >"$work/ports" &
    listener_pid=$!
    local waited=0
    until [ -s "$work/ports" ]; do
        kill -0 "$listener_pid" 2>/dev/null || fail "the listeners could not be started"
        [ $waited -lt 100 ] || fail "the listeners did not start in 10 s"
        sleep 0.1
        waited=$((waited + 1))
    done
    read -r port shared_port v6port <"$work/ports"
    perl_name=$(basename -- "$(readlink "/proc/$listener_pid/exe")" | title_case)
}

# ASCII title case: the first character and each one after a character that
# is not a letter, digit or "_" is raised. Names with other bytes print "*",
# which matches any name.
title_case() {
    awk '{ if ($0 ~ /[^\001-\177]/) { print "*"; next }
           out = ""; after = 1
           for (i = 1; i <= length($0); i++) { c = substr($0, i, 1)
               out = out (after ? toupper(c) : c); after = (c !~ /[A-Za-z0-9_]/) }
           print out }'
}

# "PORT NAME" per listening IPv4 socket, as ss sees it: NAME is the display
# name portroster must give (see the top), "-" for the empty name.
ss_rows() {
    local sockets pid exe
    # "PORT PID": the holder whose pid text sorts last, "-" for none.
    sockets=$(ss -H -ltn4p | awk '{ port = $4; sub(/.*:/, "", port); last = ""; rest = $0
        while (match(rest, /pid=[0-9]+/)) { pid = substr(rest, RSTART + 4, RLENGTH - 4) ""
            if (last == "" || pid > last) last = pid; rest = substr(rest, RSTART + RLENGTH) }
        print port, (last == "" ? "-" : last) }')
    for pid in $(awk '$2 != "-" { print $2 }' <<<"$sockets" | sort -u); do
        exe=$(readlink "/proc/$pid/exe") || exe=
        printf '%s %s\n' "$pid" "$(basename -- "$exe" | title_case)"
    done >"$work/names"
    awk 'NR == FNR { name[$1] = substr($0, length($1) + 2); next }
         { n = ($2 == "-") ? "" : name[$2]; print $1, (n == "" ? "-" : n) }' "$work/names" - <<<"$sockets" | sort
}

# "PORT NAME" per row of portroster's document, "-" for the empty name.
program_rows() {
    "${run_program[@]}" >"$work/document" || fail "portroster exited with status $?"
    head -n1 "$work/document" | grep -qx '{' || fail "the document does not start with {"
    tail -n1 "$work/document" | grep -qx '}' || fail "the document does not end with }"
    sed -n -e 's/^ *"{#PROCNAME}": "\(.*\)",$/N \1/p' -e 's/^ *"{#PORT}": \([0-9]*\)$/P \1/p' "$work/document" |
        sed -e 's/\\u003c/</g; s/\\u003e/>/g; s/\\u0026/\&/g; s/\\"/"/g; s/\\\\/\\/g' |
        awk '$1 == "N" { name = substr($0, 3); if (name == "") name = "-" }
             $1 == "P" { print $2, name }' | sort
}

# Rows on a port where ss gave a wildcard name ("*") keep only their port.
mask_wildcards() {
    awk -v wild="$1" 'BEGIN { n = split(wild, w, " "); for (i = 1; i <= n; i++) masked[w[i]] = 1 }
                      { print ($1 in masked) ? $1 " *" : $0 }'
}

# Our own listeners must be among the rows, or the comparison proves little.
own_rows_present() {
    local rows=$1 v4
    [ "$(grep -cxF "$port $perl_name" <<<"$rows")" -eq 2 ] ||
        { echo "port $port is not reported twice as $perl_name"; return 1; }
    grep -qxF -e "$shared_port $perl_name" -e "$shared_port Web.Front-End_x" <<<"$rows" ||
        { echo "port $shared_port is missing"; return 1; }
    if [ "$v6port" -ne 0 ] && grep -q "^$v6port " <<<"$rows"; then
        v4=$(ss -H -ltn4 "sport = :$v6port" | wc -l)
        [ "$v4" -gt 0 ] || { echo "the IPv6-only port $v6port is reported"; return 1; }
    fi
}

# One snapshot: ss's rows before and after portroster's, in $work.
snapshot() {
    ss_rows >"$work/before"
    program_rows >"$work/ours" || return 1
    ss_rows >"$work/after"
}

# Compares a snapshot of a host that held still; prints what differs and
# fails when anything does.
compare_strict() {
    local wild
    if ! diff <(cut -d' ' -f1 "$work/before") <(cut -d' ' -f1 "$work/ours") >"$work/diff"; then
        echo "listening ports differ from ss -H -ltn4 (< ss, > portroster):"
        cat "$work/diff"
        return 1
    fi
    wild=$(awk '$2 == "*" { print $1 }' "$work/before" | tr '\n' ' ')
    if ! diff <(mask_wildcards "$wild" <"$work/before") <(mask_wildcards "$wild" <"$work/ours" | sort) >"$work/diff"; then
        echo "names differ from the holders that ss -ltn4p names (< expected, > portroster):"
        cat "$work/diff"
        return 1
    fi
}

# Compares a snapshot of a host that kept changing: every row that both of
# ss's views hold must be reported, and any other row must be on a port that
# no such steady row has. The ports of those other rows go to $1.
compare_tolerant() {
    local wild missing
    comm -12 "$work/before" "$work/after" >"$work/stable"
    wild=$(awk '$2 == "*" { print $1 }' "$work/stable" | tr '\n' ' ')
    mask_wildcards "$wild" <"$work/stable" | sort >"$work/stable.masked"
    mask_wildcards "$wild" <"$work/ours" | sort >"$work/ours.masked"
    comm -13 "$work/stable.masked" "$work/ours.masked" >"$work/others"
    cut -d' ' -f1 "$work/others" | sort -u >"$1"
    missing=$(comm -23 "$work/stable.masked" "$work/ours.masked")
    [ -z "$missing" ] || { echo "rows that ss holds throughout are missing or misnamed:"; echo "$missing"; return 1; }
    if awk 'NR == FNR { steady[$1] = 1; next } $1 in steady { found = 1 } END { exit !found }' \
        "$work/stable" "$work/others"; then
        echo "rows beyond those that ss holds throughout, on their ports:"
        awk 'NR == FNR { steady[$1] = 1; next } $1 in steady' "$work/stable" "$work/others"
        return 1
    fi
    echo "the host kept changing: $(wc -l <"$work/stable") steady sockets checked," \
        "$(wc -l <"$work/others") rows of passing sockets left aside"
}

# Up to four snapshots. One that agrees in full while ss saw no change ends
# the test. Failing that, one must agree on what held steady, and no port may
# be left aside in every snapshot: a socket that comes and goes is on a new
# ephemeral port each time, a row that portroster makes up is not.
start_listeners
tolerated=
for attempt in 1 2 3 4; do
    : >"$work/extra.$attempt"
    if ! report=$(snapshot); then
        echo "attempt $attempt: $report" >&2
    elif cmp -s "$work/before" "$work/after" && report=$(compare_strict) &&
        report=$(own_rows_present "$(cat "$work/ours")"); then
        echo "portroster agrees with ss on $(wc -l <"$work/ours") listening sockets (attempt $attempt)"
        exit 0
    else
        echo "attempt $attempt: ${report:-the host changed during the run}" >&2
        if report=$(compare_tolerant "$work/extra.$attempt") && own_rows_present "$(cat "$work/ours")" >/dev/null; then
            tolerated=$report
        fi
    fi
    sleep 1
done
cp "$work/extra.1" "$work/persistent"
for attempt in 2 3 4; do
    comm -12 "$work/persistent" "$work/extra.$attempt" >"$work/persistent.next"
    mv "$work/persistent.next" "$work/persistent"
done
persistent=$(tr '\n' ' ' <"$work/persistent")
[ -z "$persistent" ] || fail "ports reported in every snapshot beyond what ss lists: $persistent"
[ -n "$tolerated" ] || fail "portroster disagrees with the kernel's view of the listening sockets"
echo "$tolerated"
