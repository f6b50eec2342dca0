#!/usr/bin/env bash
# Times portroster against `ss -ltnp`, `netstat -ltnp`, `lsof` and the floor
# program on a generated busy host, at several sizes, warm and with cold
# dentry caches; counts system calls (strace -c -f) and peak memory
# (/usr/bin/time -v); writes the results as markdown into bench/README.md,
# between the results markers.
#
# Commands are timed in rounds: each round is one hyperfine run of every
# command, one after the other, so that a change in the machine's load
# between rounds falls on all of them alike; the tables give medians over the
# rounds. As root the rounds run at nice -20.
#
# Usage: bench/run.sh            (as root it installs the packages it needs)
# Knobs (environment):
#   BENCH_SIZES   "N/M ..." listeners/other descriptors (default below)
#   BENCH_RUNS    warm rounds (default 10); BENCH_COLD_RUNS cold rounds (default 5)
#   BENCH_BUILD   build and scratch directory (default /tmp/portroster-bench)
#   BENCH_README  file to write the results into (default bench/README.md)
#   BENCH_PORTROSTER  a portroster binary to time instead of building one
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$bench_dir/../tools/common.sh"   # ensure_packages, repo_root

sizes=${BENCH_SIZES:-"500/15000 5000/150000 10000/300000"}
runs=${BENCH_RUNS:-10}
cold_runs=${BENCH_COLD_RUNS:-5}
build=${BENCH_BUILD:-/tmp/portroster-bench}
readme=${BENCH_README:-$bench_dir/README.md}
out=$build/results
generator_pid=
priority=()
[ "$(id -u)" -eq 0 ] && priority=(nice -n -20)

ensure_packages cmake ninja-build g++ hyperfine net-tools lsof strace time iproute2

stop_generator() {
    if [ -n "$generator_pid" ]; then
        kill -TERM "$generator_pid" 2>/dev/null || true
        wait "$generator_pid" 2>/dev/null || true
        generator_pid=
    fi
}
trap stop_generator EXIT
trap 'exit 130' INT TERM

build_tools() {
    echo "== building portroster and the benchmark tools in $build"
    portroster=${BENCH_PORTROSTER:-$build/main/portroster}
    if [ -z "${BENCH_PORTROSTER:-}" ]; then
        cmake --preset x86-64 -S "$repo_root" -B "$build/main" -DPORTROSTER_TESTS=OFF >/dev/null
        cmake --build "$build/main" --target portroster >/dev/null
    fi
    cmake -S "$bench_dir" -B "$build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPORTROSTER_WERROR=ON >/dev/null
    cmake --build "$build/bench" >/dev/null
    floor=$build/bench/floor
    busyhost=$build/bench/busyhost
    mkdir -p "$out"
    if ! "$portroster" >"$out/probe.json" || [ "$(head -c1 "$out/probe.json")" != "{" ]; then
        echo "portroster does not print a document yet:" >&2
        head -5 "$out/probe.json" >&2
        exit 1
    fi
}

# start_generator N M: a busy host of N listeners and M other descriptors.
start_generator() {
    local ready=$out/busyhost.$1.$2.out waited=0
    "$busyhost" --listeners "$1" --descriptors "$2" --seconds 1200 >"$ready" 2>&1 &
    generator_pid=$!
    until grep -q '^ready' "$ready"; do
        if ! kill -0 "$generator_pid" 2>/dev/null || [ $waited -ge 1200 ]; then
            cat "$ready" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    grep '^ready' "$ready"
}

# The commands timed, by label: the label is what the tables show.
labels=(portroster "ss -ltnp" "netstat -ltnp" lsof floor)
command_of() {
    case $1 in
        portroster) echo "$portroster" ;;
        lsof) echo "lsof -nP -iTCP -sTCP:LISTEN" ;;
        floor) echo "$floor" ;;
        *) echo "$1" ;;
    esac
}

cold_allowed() {
    sync
    echo 2 >/proc/sys/vm/drop_caches 2>/dev/null
}

# timed_rounds TAG ROUNDS HYPERFINE_OPTION...: ROUNDS rounds of every
# command; the CSV rows of all rounds in $out/TAG.rounds.
timed_rounds() {
    local tag=$1 rounds=$2 args=() label round
    shift 2
    for label in "${labels[@]}"; do args+=(-n "$label" "$(command_of "$label")"); done
    : >"$out/$tag.rounds"
    for ((round = 1; round <= rounds; round++)); do
        "${priority[@]}" hyperfine -N --style none --runs 1 "$@" --export-csv "$out/$tag.csv" "${args[@]}" >/dev/null
        tail -n +2 "$out/$tag.csv" >>"$out/$tag.rounds"
    done
}

# syscalls and peak memory of each command, one run each: "label calls rss_kib".
count_resources() {
    local tag=$1 label command file
    for label in "${labels[@]}"; do
        command=$(command_of "$label")
        file=$out/$tag.${label%% *}
        # shellcheck disable=SC2086
        strace -f -c -o "$file.strace" $command >/dev/null 2>&1
        # shellcheck disable=SC2086
        /usr/bin/time -v -o "$file.time" $command >/dev/null 2>&1
        echo "$label $(awk '$NF == "total" { print $4 }' "$file.strace")" \
            "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$file.time")"
    done >"$out/$tag.resources"
}

# timing ROUNDS LABEL COLUMN [min]: the median (or the least) over the rounds
# of a column of hyperfine's CSV (2 wall, 5 user, 6 system), in ms.
timing() {
    awk -F, -v label="$2" -v column="$3" '$1 == label { print $column * 1000 }' "$1" | sort -g |
        awk -v how="${4:-median}" '{ v[NR] = $1 }
            END { if (NR == 0) { print "-"; exit }
                  x = how == "min" ? v[1] : (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)
                  printf "%.1f", x }'
}

# resource RESOURCES LABEL 1|2: syscalls (1) or peak RSS in KiB (2).
resource() {
    awk -v label="$2" -v column="$3" '{ name = $1; for (i = 2; i <= NF - 2; i++) name = name " " $i }
        name == label { print $(NF - 2 + column) }' "$1"
}

# measure_size N M: everything for one size; appends its rows to $out/rows.md.
measure_size() {
    local n=$1 m=$2 tag="size-$1-$2" lines processes links
    echo "== $n listeners, $m other descriptors"
    start_generator "$n" "$m"
    lines=$(($(wc -l </proc/net/tcp) - 1))
    read -r processes links < <("$floor" | sed -E 's/processes=([0-9]+) descriptors=([0-9]+).*/\1 \2/')
    echo "$n $m $lines $processes $links" >"$out/$tag.host"

    timed_rounds "$tag.warmup" 1
    timed_rounds "$tag.warm" "$runs"
    if [ "$cold" = yes ]; then
        timed_rounds "$tag.cold" "$cold_runs" --prepare "bash -c 'sync; echo 2 > /proc/sys/vm/drop_caches'"
    fi
    count_resources "$tag"
    stop_generator
    write_rows "$tag"
}

write_rows() {
    local tag=$1 n m lines processes links label warm cold_cell
    read -r n m lines processes links <"$out/$tag.host"
    warm=$out/$tag.warm.rounds
    for label in "${labels[@]}"; do
        cold_cell="-"
        [ "$cold" = yes ] && cold_cell=$(timing "$out/$tag.cold.rounds" "$label" 2)
        printf '| %s / %s | %s | %s | %s | `%s` | %s (%s) | %s | %s | %s | %s | %s |\n' \
            "$n" "$m" "$lines" "$processes" "$links" "$label" \
            "$(timing "$warm" "$label" 2)" "$(timing "$warm" "$label" 2 min)" \
            "$(timing "$warm" "$label" 5)" "$(timing "$warm" "$label" 6)" "$cold_cell" \
            "$(resource "$out/$tag.resources" "$label" 1)" "$(resource "$out/$tag.resources" "$label" 2)"
    done >>"$out/rows.md"
}

# ratio A B: A / B to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# verdict A LIMIT: "met" when A <= LIMIT.
verdict() { awk -v a="$1" -v l="$2" 'BEGIN { print (a <= l ? "met" : "**missed**") }'; }

# faster_tool ROUNDS [min]: the time of the faster of ss and netstat.
faster_tool() {
    awk -v a="$(timing "$1" "ss -ltnp" 2 "${2:-}")" -v b="$(timing "$1" "netstat -ltnp" 2 "${2:-}")" \
        'BEGIN { print (a < b ? a : b) }'
}

# time_target ROUNDS OTHER LIMIT: portroster's time over OTHER's ("faster" for
# the faster of ss and netstat), from the medians and from the least times;
# the verdict goes by the least times (see the README).
time_target() {
    local rounds=$1 other=$2 limit=$3 how ours theirs r median
    for how in median min; do
        ours=$(timing "$rounds" portroster 2 "$how")
        if [ "$other" = faster ]; then theirs=$(faster_tool "$rounds" "$how"); else theirs=$(timing "$rounds" "$other" 2 "$how"); fi
        r=$(ratio "$ours" "$theirs")
        [ "$how" = median ] && median=$r
    done
    echo "$median / $r $(verdict "$r" "$limit")"
}

# target_row TAG: one size's line of the targets table.
target_row() {
    local tag=$1 n m lines processes links warm calls rss budget
    read -r n m lines processes links <"$out/$tag.host"
    warm=$out/$tag.warm.rounds
    calls=$(resource "$out/$tag.resources" portroster 1)
    rss=$(resource "$out/$tag.resources" portroster 2)
    budget=$((links + 5 * processes + lines / 27 + 100))
    printf '| %s / %s | %s | %s | ' "$n" "$m" "$(time_target "$warm" faster 0.80)" "$(time_target "$warm" floor 1.05)"
    printf '%s of %s (%+.1f %%) %s | ' "$calls" "$budget" \
        "$(awk -v c="$calls" -v b="$budget" 'BEGIN { print (c - b) * 100 / b }')" "$(verdict "$calls" "$budget")"
    printf '%s %s | %s / %s |\n' "$rss" "$(verdict "$rss" 8191)" \
        "$(ratio "$(timing "$warm" floor 2)" "$(faster_tool "$warm")")" \
        "$(ratio "$(timing "$warm" floor 2 min)" "$(faster_tool "$warm" min)")"
}

# The targets, per size: portroster against the faster of ss and netstat, the
# floor, a syscall budget of M + 5P + lines/27 + 100 (M descriptors and P
# processes on the host) and 8 MiB of memory; then time growth per doubling.
check_targets() {
    echo "Time ratios: from the medians / from the least times."
    echo
    echo "| N / M | portroster vs faster of ss, netstat (<= 0.80) | portroster vs floor (<= 1.05) | portroster syscalls of budget | portroster peak RSS KiB (< 8192) | floor vs faster of ss, netstat |"
    echo "|---|---|---|---|---|---|"
    for size in $sizes; do target_row "size-${size%/*}-${size#*/}"; done
    check_growth
}

# Doubling N and M at most doubles the time, within 10 %: portroster, and the
# floor beside it; medians, then least times, which the verdict goes by.
check_growth() {
    local previous="" size label before after before_min after_min r
    echo
    for size in $sizes; do
        if [ -n "$previous" ] && [ "${size%/*}" -eq $((2 * ${previous%/*})) ] &&
            [ "${size#*/}" -eq $((2 * ${previous#*/})) ]; then
            for label in portroster floor; do
                before=$out/size-${previous%/*}-${previous#*/}.warm.rounds
                after=$out/size-${size%/*}-${size#*/}.warm.rounds
                r=$(ratio "$(timing "$after" "$label" 2 min)" "$(timing "$before" "$label" 2 min)")
                echo "- Doubling $previous to $size, $label: median $(timing "$before" "$label" 2) ms to" \
                    "$(timing "$after" "$label" 2) ms, least $(timing "$before" "$label" 2 min) ms to" \
                    "$(timing "$after" "$label" 2 min) ms: x$r$([ "$label" = portroster ] &&
                        echo " ($(verdict "$r" 2.20), limit x2.20)")"
            done
        fi
        previous=$size
    done
}

write_readme() {
    local section=$out/section.md
    {
        echo "<!-- results:begin -->"
        echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores, $(uname -r), by \`bench/run.sh\`"
        echo "(load average $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end)."
        echo "Wall, user and sys: medians over $runs warm rounds, the least wall time in brackets;"
        echo "cold wall: median over $cold_runs rounds, $cold_note. All times in ms."
        echo "Syscalls and peak RSS: one run each under \`strace -f -c\` and \`/usr/bin/time -v\`."
        echo
        echo "| N / M | table lines | processes | descriptors | command | warm wall (least) | user | sys | cold wall | syscalls | peak RSS KiB |"
        echo "|---|---|---|---|---|---|---|---|---|---|---|"
        cat "$out/rows.md"
        echo
        check_targets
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
    echo "== results written to $readme (raw data in $out)"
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
: >"$out/rows.md"
for size in $sizes; do measure_size "${size%/*}" "${size#*/}"; done
write_readme
