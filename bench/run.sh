#!/usr/bin/env bash
# Times portroster, side by side with a previous build of it, `ss -ltnp`,
# `netstat -ltnp`, `lsof` and the floor program, on two generated busy hosts:
# many listeners (listener-heavy) and many established connections
# (connection-heavy). Warm and with cold dentry caches; counts system calls
# (strace -f -c), peak memory (/usr/bin/time -v) and user-space instructions
# (callgrind); compares the two builds' documents byte for byte; writes the
# results and the verdicts as markdown into bench/README.md, between the
# results markers.
#
# Commands are timed in rounds: each round is one hyperfine run of every
# command, one after the other, so that a change in the machine's load
# between rounds falls on all of them alike; the tables give medians over the
# rounds, and the verdicts go by the least times. As root the rounds run at
# nice -20.
#
# Usage: bench/run.sh            (as root it installs the packages it needs)
# Knobs (environment):
#   BENCH_HOSTS       hosts to make, of "listener-heavy connection-heavy" (the default)
#   BENCH_RUNS        warm rounds (default 10); BENCH_COLD_RUNS cold rounds (default 5)
#   BENCH_COMPARE_RUNS  pairs of runs, new build and previous one, whose documents are
#                     compared while the host holds still (default 3)
#   BENCH_BUILD       build and scratch directory (default /tmp/portroster-bench)
#   BENCH_README      file to write the results into (default bench/README.md)
#   BENCH_PORTROSTER  a portroster binary to time instead of building one from this checkout
#   BENCH_BASELINE    a previous build of portroster to time and compare beside it
#   BENCH_PORTROSTER_NAME, BENCH_BASELINE_NAME  what the results call the two builds
#                     (default: the commit built, or the binary's path)
#   BENCH_CALLGRIND   "no" leaves out the instruction counts (a quick trial run)
#   BENCH_CHURN       "no" leaves out the churning SO_REUSEPORT group
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$bench_dir/../tools/common.sh"   # ensure_packages, repo_root

hosts=${BENCH_HOSTS:-"listener-heavy connection-heavy"}
runs=${BENCH_RUNS:-10}
cold_runs=${BENCH_COLD_RUNS:-5}
compare_runs=${BENCH_COMPARE_RUNS:-3}
build=${BENCH_BUILD:-/tmp/portroster-bench}
readme=${BENCH_README:-$bench_dir/README.md}
baseline=${BENCH_BASELINE:-}
callgrind=${BENCH_CALLGRIND:-yes}
churn=${BENCH_CHURN:-yes}
out=$build/results
generator_pid=
priority=()
[ "$(id -u)" -eq 0 ] && priority=(nice -n -20)
started=$(date +%s)

ensure_packages cmake ninja-build g++ hyperfine net-tools lsof strace time iproute2 valgrind

# host_options HOST: busyhost's options that make HOST.
host_options() {
    case $1 in
        listener-heavy) echo "--listeners 5000 --descriptors 150000" ;;
        # 25 workers of about 8,000 descriptors each, under a hard limit of 20,000
        connection-heavy) echo "--workers 25 --listeners 500 --established 100000 --descriptors 200000" ;;
        *) echo "unknown host '$1' in BENCH_HOSTS (listener-heavy, connection-heavy)" >&2; exit 2 ;;
    esac
}
for host in $hosts; do host_options "$host" >/dev/null; done

stop_generator() {
    if [ -n "$generator_pid" ]; then
        kill -TERM "$generator_pid" 2>/dev/null || true
        wait "$generator_pid" 2>/dev/null || true
        generator_pid=
    fi
}
trap stop_generator EXIT
trap 'exit 130' INT TERM

# probe BINARY: stops unless BINARY prints a document.
probe() {
    if ! "$1" >"$out/probe.json" || [ "$(head -c1 "$out/probe.json")" != "{" ]; then
        echo "$1 does not print a document:" >&2
        head -5 "$out/probe.json" >&2
        exit 1
    fi
}

build_tools() {
    echo "== building portroster and the benchmark tools in $build"
    mkdir -p "$out"
    portroster=${BENCH_PORTROSTER:-$build/main/portroster}
    if [ -z "${BENCH_PORTROSTER:-}" ]; then
        cmake --preset x86-64 -S "$repo_root" -B "$build/main" -DPORTROSTER_TESTS=OFF >/dev/null
        cmake --build "$build/main" --target portroster >/dev/null
        # The program's sources are everything outside bench/: name the commit that last changed them.
        portroster_name=${BENCH_PORTROSTER_NAME:-"built from commit $(git -C "$repo_root" log -1 --format=%h -- . ':!bench')$(
            git -C "$repo_root" diff --quiet HEAD -- . ':!bench' || echo ' with uncommitted changes')"}
    else
        portroster_name=${BENCH_PORTROSTER_NAME:-$portroster}
    fi
    baseline_name=${BENCH_BASELINE_NAME:-$baseline}
    cmake -S "$bench_dir" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPORTROSTER_WERROR=ON >/dev/null
    cmake --build "$build/bench" >/dev/null
    floor=$build/bench/floor
    busyhost=$build/bench/busyhost
    probe "$portroster"
    [ -z "$baseline" ] || probe "$baseline"
}

# field LINE NAME: the value of NAME=value in busyhost's ready line or the floor's counts.
field() { sed -nE "s/.*(^| )$2=([0-9]+).*/\2/p" <<<"$1"; }

# start_generator HOST: makes HOST, checks that the table and the descriptors
# have what was asked for, and keeps its counts in $out/HOST.host.
start_generator() {
    local host=$1 options ready=$out/busyhost.$1.out waited=0 line counts lines descriptors
    options=$(host_options "$host")
    # shellcheck disable=SC2086
    "$busyhost" $options --seconds 1800 >"$ready" 2>&1 &
    generator_pid=$!
    until grep -q '^ready' "$ready"; do
        if ! kill -0 "$generator_pid" 2>/dev/null || [ $waited -ge 3000 ]; then
            cat "$ready" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    line=$(grep '^ready' "$ready")
    echo "$line"
    lines=$(($(wc -l </proc/net/tcp) - 1))
    counts=$("$floor")
    descriptors=$(field "$counts" descriptors)
    # Every listener and both ends of every connection are a line of the
    # table and a descriptor; the prefork and TIME_WAIT listeners add two lines.
    if [ "$lines" -lt $(($(field "$line" listeners) + 2 * $(field "$line" established) + 2)) ] ||
        [ "$descriptors" -lt $(($(field "$line" listeners) + $(field "$line" descriptors))) ]; then
        echo "busyhost made less than was asked for: $lines table lines, $counts" >&2
        exit 1
    fi
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$lines" "$(field "$counts" processes)" "$descriptors" \
        "$(field "$line" setup_ms)" "$(field "$counts" table_bytes)" "$(field "$counts" table_reads)" \
        "$options" >"$out/$host.host"
}

# labels HOST: the commands measured on HOST, by label: the label is what
# the tables show. lsof sits out the connection-heavy host: counting its 1.6
# million system calls there under strace alone takes minutes.
labels() {
    echo portroster
    [ -z "$baseline" ] || echo "portroster (previous)"
    printf '%s\n' "ss -ltnp" "netstat -ltnp"
    [ "$1" = connection-heavy ] || echo lsof
    echo floor
}
command_of() {
    case $1 in
        portroster) echo "$portroster" ;;
        "portroster (previous)") echo "$baseline" ;;
        lsof) echo "lsof -nP -iTCP -sTCP:LISTEN" ;;
        floor) echo "$floor" ;;
        *) echo "$1" ;;
    esac
}
# slug LABEL: LABEL as a part of a file name.
slug() { tr -c 'A-Za-z0-9\n' '-' <<<"$1"; }

cold_allowed() {
    sync
    echo 2 >/proc/sys/vm/drop_caches 2>/dev/null
}

# timed_rounds HOST KIND ROUNDS HYPERFINE_OPTION...: ROUNDS rounds of every
# command; the CSV rows of all rounds in $out/HOST.KIND.rounds.
timed_rounds() {
    local tag=$1.$2 rounds=$3 args=() label round
    while read -r label; do args+=(-n "$label" "$(command_of "$label")"); done < <(labels "$1")
    shift 3
    : >"$out/$tag.rounds"
    for ((round = 1; round <= rounds; round++)); do
        "${priority[@]}" hyperfine -N --style none --runs 1 "$@" --export-csv "$out/$tag.csv" "${args[@]}" >/dev/null
        tail -n +2 "$out/$tag.csv" >>"$out/$tag.rounds"
    done
}

# instructions LABEL FILE_PREFIX: the user-space instructions (callgrind's Ir)
# of one run of LABEL's command, its children included; "-" when not counted.
instructions() {
    local dir=$2.callgrind
    if [ "$callgrind" = no ]; then echo -; return; fi
    rm -rf "$dir" && mkdir -p "$dir"
    # shellcheck disable=SC2046
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$dir/%p.out" \
        $(command_of "$1") >/dev/null 2>"$dir/valgrind.log" || true
    awk '$1 == "summary:" { total += $2 } END { printf "%.0f", total }' "$dir"/*.out
}

# count_resources HOST: one run of each command under strace, one under
# /usr/bin/time and one under callgrind; "label<TAB>calls<TAB>rss_kib<TAB>ir".
count_resources() {
    local host=$1 label command file
    while read -r label; do
        command=$(command_of "$label")
        file=$out/$host.$(slug "$label")
        # shellcheck disable=SC2086
        strace -f -c -o "$file.strace" $command >/dev/null 2>&1 || true
        # shellcheck disable=SC2086
        /usr/bin/time -v -o "$file.time" $command >/dev/null 2>&1 || true
        printf '%s\t%s\t%s\t%s\n' "$label" "$(awk '$NF == "total" { print $4 }' "$file.strace")" \
            "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$file.time")" \
            "$(instructions "$label" "$file")"
    done < <(labels "$host") >"$out/$host.resources"
}

# listening: the listening sockets of the host, to see whether it holds still.
listening() { ss -ltnH | awk '{ print $4 }' | sort; }

# compare_documents HOST: runs the new build and the previous one in turn
# and compares each pair of documents byte for byte, until
# BENCH_COMPARE_RUNS pairs have been taken while the host's listening
# sockets held still (ss before, between and after the two runs; other work
# on the machine may open and close listeners). Writes
# "identical|differs|-<TAB>what was seen" to $out/HOST.compare and the first
# difference to $out/HOST.diff.
compare_documents() {
    local host=$1 dir=$out/$1.documents attempt steady=0 moving=0 differing=0 status note
    rm -f "$out/$host.diff"
    if [ -z "$baseline" ]; then
        printf -- '-\tnot compared: no previous build (BENCH_BASELINE)\n' >"$out/$host.compare"
        return
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    for ((attempt = 1; attempt <= 3 * compare_runs && steady < compare_runs; attempt++)); do
        listening >"$dir/listening.0"
        "$portroster" >"$dir/new.$attempt" || echo "exit status $?" >>"$dir/new.$attempt"
        listening >"$dir/listening.1"
        "$baseline" >"$dir/previous.$attempt" || echo "exit status $?" >>"$dir/previous.$attempt"
        listening >"$dir/listening.2"
        if ! cmp -s "$dir/listening.0" "$dir/listening.1" || ! cmp -s "$dir/listening.1" "$dir/listening.2"; then
            moving=$((moving + 1))
            continue
        fi
        steady=$((steady + 1))
        cmp -s "$dir/new.$attempt" "$dir/previous.$attempt" && continue
        differing=$((differing + 1))
        [ -e "$out/$host.diff" ] ||
            diff -u --label "portroster" --label "portroster (previous)" \
                "$dir/new.$attempt" "$dir/previous.$attempt" | head -40 >"$out/$host.diff" || true
    done
    note="$steady pairs"
    [ "$moving" -eq 0 ] || note="$note ($moving more passed over: listeners came or went meanwhile)"
    note="$note, $(wc -c <"$dir/new.$((attempt - 1))") bytes, $(grep -c '"{#PORT}"' "$dir/new.$((attempt - 1))" || true) rows"
    if [ "$steady" -eq 0 ]; then
        status=- note="not compared: the host's listeners never held still for a pair; $note"
    elif [ "$differing" -gt 0 ]; then
        status=differs note="$differing of $note differ"
    else
        status=identical note="identical: $note"
    fi
    printf '%s\t%s\n' "$status" "$note" >"$out/$host.compare"
}

# measure_host HOST: everything for one host.
measure_host() {
    local host=$1
    echo "== $host host: busyhost $(host_options "$host")"
    start_generator "$host"
    timed_rounds "$host" warmup 1
    timed_rounds "$host" warm "$runs"
    if [ "$cold" = yes ]; then
        timed_rounds "$host" cold "$cold_runs" --prepare "bash -c 'sync; echo 2 > /proc/sys/vm/drop_caches'"
    fi
    compare_documents "$host"
    count_resources "$host"
    stop_generator
    echo "   done at $(elapsed)"
}

# churn_runs BINARY: "N of M", the runs of BINARY that listed the churning
# SO_REUSEPORT group of the end-to-end test exactly, group by group.
churn_runs() {
    { PORTROSTER=$1 PORTROSTER_EMULATOR= bash "$repo_root/tests/e2e/reuseport_churn.sh" 2>&1 || true; } |
        sed -nE 's/^([0-9]+ of [0-9]+) runs gave .*/\1/p'
}

measure_churn() {
    echo "== churning SO_REUSEPORT group"
    churn_runs "$portroster" >"$out/churn.new"
    [ -z "$baseline" ] || churn_runs "$baseline" >"$out/churn.previous"
    echo "   done at $(elapsed)"
}

# churn_target LABEL: the runs that gave the group's rows, at least 39 of 40.
churn_target() {
    local file=$out/churn.new runs
    [ "$1" = portroster ] || file=$out/churn.previous
    runs=$(cat "$file")
    printf '%s\t%s\n' "${runs:--}" "$(verdict "$((40 - ${runs%% *}))" 1)"
}

elapsed() { local s=$(($(date +%s) - started)); printf '%d min %02d s' $((s / 60)) $((s % 60)); }

# timing ROUNDS LABEL COLUMN [min]: the median (or the least) over the rounds
# of a column of hyperfine's CSV (2 wall, 5 user, 6 system), in ms.
timing() {
    awk -F, -v label="$2" -v column="$3" '$1 == label { print $column * 1000 }' "$1" | sort -g |
        awk -v how="${4:-median}" '{ v[NR] = $1 }
            END { if (NR == 0) { print "-"; exit }
                  x = how == "min" ? v[1] : (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)
                  printf "%.1f", x }'
}

# resource HOST LABEL 2|3|4: syscalls (2), peak RSS in KiB (3) or Ir (4).
resource() { awk -F'\t' -v label="$2" -v column="$3" '$1 == label { print $column }' "$out/$1.resources"; }
# host_count HOST 1..7: table lines, processes, descriptors, setup ms, table bytes, table reads, options.
host_count() { cut -f"$2" "$out/$1.host"; }

# per_line HOST LABEL: Ir per table line, and Ir in millions.
per_line() {
    local ir
    ir=$(resource "$1" "$2" 4)
    if [ "$ir" = - ]; then echo "- -"; return; fi
    awk -v ir="$ir" -v lines="$(host_count "$1" 1)" 'BEGIN { printf "%.0f %.1f\n", ir / lines, ir / 1e6 }'
}

host_rows() {
    local host=$1
    printf '| %s | `busyhost %s` | %s | %s | %s | %.2f s | %.1f MB in %s reads |\n' "$host" \
        "$(host_count "$host" 7)" "$(host_count "$host" 1)" "$(host_count "$host" 2)" "$(host_count "$host" 3)" \
        "$(awk -v ms="$(host_count "$host" 4)" 'BEGIN { print ms / 1000 }')" \
        "$(awk -v b="$(host_count "$host" 5)" 'BEGIN { print b / 1e6 }')" "$(host_count "$host" 6)"
}

command_rows() {
    local host=$1 label warm=$out/$1.warm.rounds cold_cell per ir
    while read -r label; do
        cold_cell="-"
        [ "$cold" = yes ] && cold_cell=$(timing "$out/$host.cold.rounds" "$label" 2)
        read -r per ir < <(per_line "$host" "$label")
        printf '| %s | `%s` | %s (%s) | %s | %s | %s | %s | %s | %s | %s |\n' "$host" "$label" \
            "$(timing "$warm" "$label" 2)" "$(timing "$warm" "$label" 2 min)" \
            "$(timing "$warm" "$label" 5)" "$(timing "$warm" "$label" 6)" "$cold_cell" \
            "$(resource "$host" "$label" 2)" "$(resource "$host" "$label" 3)" "$ir" "$per"
    done < <(labels "$host")
}

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict A LIMIT [below]: "met" when A <= LIMIT (A < LIMIT with "below").
verdict() {
    awk -v a="$1" -v l="$2" -v below="${3:-}" \
        'BEGIN { print ((below ? a < l : a <= l) ? "met" : "**missed**") }'
}

# The cells of one target for one build, "value<TAB>verdict", each taking the
# build's label first.
# time_target LABEL ROUNDS OTHER LIMIT [below]: LABEL's wall time over
# OTHER's, from the medians and from the least times; the verdict goes by the
# least times.
time_target() {
    local label=$1 rounds=$2 other=$3 limit=$4 median least
    median=$(ratio "$(timing "$rounds" "$label" 2)" "$(timing "$rounds" "$other" 2)")
    least=$(ratio "$(timing "$rounds" "$label" 2 min)" "$(timing "$rounds" "$other" 2 min)")
    printf '%s / %s\t%s\n' "$median" "$least" "$(verdict "$least" "$limit" "${5:-}")"
}

# target_row HOST TARGET CELLS_OF_NEW [CELLS_OF_PREVIOUS]: one line of the
# targets table; the previous build's verdict stands in brackets.
target_row() {
    local previous="-"
    [ -n "${4:-}" ] && previous="${4%%$'\t'*} (${4#*$'\t'})"
    printf '| %s | %s | %s | %s | %s |\n' "$1" "$2" "${3%%$'\t'*}" "${3#*$'\t'}" "${previous//\*/}"
}

# for_both HOST TARGET FUNCTION ARGS...: FUNCTION's cells for portroster and,
# when there is one, for the previous build; calls target_row with them.
for_both() {
    local host=$1 target=$2 function=$3
    shift 3
    target_row "$host" "$target" "$("$function" portroster "$@")" \
        "$([ -z "$baseline" ] || "$function" "portroster (previous)" "$@")"
}

# rss_target LABEL HOST LIMIT_KIB: peak RSS under the limit.
rss_target() {
    local rss
    rss=$(resource "$2" "$1" 3)
    printf '%s KiB\t%s\n' "$rss" "$(verdict "$rss" "$3" below)"
}
# instructions_target LABEL HOST [LIMIT]: Ir per table line, at most LIMIT.
instructions_target() {
    local per ir
    read -r per ir < <(per_line "$2" "$1")
    if [ "$per" = - ]; then printf -- '-\tnot counted\n'; return; fi
    printf '%s (%s M in all)\t%s\n' "$per" "$ir" "$([ -n "${3:-}" ] && verdict "$per" "$3" || echo information)"
}

# The targets of each host: wall time against the floor and the tools,
# peak memory, instructions per table line, and the same document as the
# previous build.
verdict_rows() {
    local host=$1 warm=$out/$1.warm.rounds floor_limit rss_limit ir_limit tools tool identical
    case $host in
        listener-heavy) floor_limit=1.10 rss_limit=8192 ir_limit="" tools=("ss -ltnp" "netstat -ltnp") ;;
        connection-heavy) floor_limit=1.10 rss_limit=16384 ir_limit=1000 tools=("ss -ltnp") ;;
    esac
    for_both "$host" "wall vs floor (<= $floor_limit)" time_target "$warm" floor "$floor_limit"
    for tool in "${tools[@]}"; do
        for_both "$host" "wall vs \`$tool\` (< 1.00)" time_target "$warm" "$tool" 1 below
    done
    for_both "$host" "peak RSS (< $((rss_limit / 1024)) MiB)" rss_target "$host" "$rss_limit"
    for_both "$host" "Ir per table line$([ -n "$ir_limit" ] && echo " (<= $ir_limit)")" \
        instructions_target "$host" "$ir_limit"
    case $(cut -f1 "$out/$host.compare") in
        identical) identical=met ;;
        differs) identical="**missed**" ;;
        *) identical=- ;;
    esac
    target_row "$host" "same document as the previous build" "$(cut -f2 "$out/$host.compare")"$'\t'"$identical"
}

# Information beside the targets: the targets of earlier rounds of work.
information() {
    local host=$1 warm=$out/$1.warm.rounds faster faster_min calls budget
    faster=$(awk -v a="$(timing "$warm" "ss -ltnp" 2)" -v b="$(timing "$warm" "netstat -ltnp" 2)" \
        'BEGIN { print (a < b ? a : b) }')
    faster_min=$(awk -v a="$(timing "$warm" "ss -ltnp" 2 min)" -v b="$(timing "$warm" "netstat -ltnp" 2 min)" \
        'BEGIN { print (a < b ? a : b) }')
    calls=$(resource "$host" portroster 2)
    budget=$(($(host_count "$host" 3) + 5 * $(host_count "$host" 2) + $(host_count "$host" 1) / 27 + 100))
    echo "- $host: portroster vs the faster of \`ss\` and \`netstat\`" \
        "$(ratio "$(timing "$warm" portroster 2)" "$faster") / $(ratio "$(timing "$warm" portroster 2 min)" "$faster_min")," \
        "the floor vs the same $(ratio "$(timing "$warm" floor 2)" "$faster") / $(ratio "$(timing "$warm" floor 2 min)" "$faster_min");" \
        "portroster's syscalls $calls against M + 5P + lines/27 + 100 = $budget" \
        "($(awk -v c="$calls" -v b="$budget" 'BEGIN { printf "%+.1f", (c - b) * 100 / b }') %)."
}

write_readme() {
    local section=$out/section.md host
    {
        echo "<!-- results:begin -->"
        echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, $(uname -r), by \`bench/run.sh\` in $(elapsed)"
        echo "(load average $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end)."
        echo "portroster: $portroster_name; portroster (previous): ${baseline_name:-none given}."
        echo
        echo "| host | made by | table lines | processes | descriptors | set up in | floor read the table |"
        echo "|---|---|---|---|---|---|---|"
        for host in $hosts; do host_rows "$host"; done
        echo
        echo "Wall, user and sys: medians over $runs warm rounds, the least wall time in brackets;"
        echo "cold wall: median over $cold_runs rounds, $cold_note. All times in ms."
        echo "Syscalls, peak RSS and Ir (user-space instructions, children included): one run each under"
        echo "\`strace -f -c\`, \`/usr/bin/time -v\` and \`valgrind --tool=callgrind\`; Ir per line divides by the table lines."
        echo
        echo "| host | command | warm wall (least) | user | sys | cold wall | syscalls | peak RSS KiB | Ir (M) | Ir per line |"
        echo "|---|---|---|---|---|---|---|---|---|---|"
        for host in $hosts; do command_rows "$host"; done
        [[ " $hosts " != *" connection-heavy "* ]] ||
            printf '\n%s\n' "lsof sits out the connection-heavy host: under strace alone it takes minutes there (see the notes)."
        echo
        echo "Targets. Time ratios: from the medians / from the least times; the verdict goes by the least times."
        echo
        echo "| host | target | portroster | verdict | portroster (previous) |"
        echo "|---|---|---|---|---|"
        for host in $hosts; do verdict_rows "$host"; done
        [ "$churn" != yes ] ||
            for_both "SO_REUSEPORT group of 500, churning" "runs with exactly its 500 rows (>= 39 of 40)" churn_target
        for host in $hosts; do
            [ -s "$out/$host.diff" ] || continue
            echo
            echo "First difference of the two documents on the $host host:"
            echo
            sed 's/^/    /' "$out/$host.diff"
        done
        echo
        echo "Information (earlier targets: 0.80 of the faster tool; the syscall budget):"
        echo
        for host in $hosts; do information "$host"; done
        echo "<!-- results:end -->"
    } >"$section"
    if grep -q '^<!-- results:begin -->' "$readme"; then
        awk -v section="$section" '
            /^<!-- results:begin -->/ { while ((getline line < section) > 0) print line; skip = 1; next }
            /^<!-- results:end -->/ { skip = 0; next }
            !skip' "$readme" >"$readme.new"
        mv "$readme.new" "$readme"
    else
        cat "$section" >>"$readme"
    fi
    echo "== results written to $readme (raw data in $out) after $(elapsed)"
}

build_tools
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if cold_allowed; then
    cold=yes
    cold_note="each after \`echo 2 > /proc/sys/vm/drop_caches\`"
else
    cold=no
    cold_note="not measured: writing /proc/sys/vm/drop_caches was refused"
    echo "cold caches: $cold_note"
fi
for host in $hosts; do measure_host "$host"; done
[ "$churn" != yes ] || measure_churn
write_readme
