#!/usr/bin/env bash
# Memory that runs out ends the run with one line of the fatal logger, "out of
# memory", and status 1: never a death by a signal (an exception that finds no
# memory for itself aborts). Under address-space limits from well below the
# least that gives the document up to it, each run prints the document, or
# that line, or never reaches the program: the dynamic loader finds no room
# for a library and says so, status 127.
# These runs read the host's own /proc.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

[ -z "${PORTROSTER_EMULATOR:-}" ] || skip "an address-space limit holds for the emulator's own memory too"
# Not `ldd | grep -q`: under pipefail, grep's early exit can fail the pipe.
case $(ldd "$PORTROSTER" 2>/dev/null) in
*libasan*) skip "AddressSanitizer cannot run under an address-space limit" ;;
esac

loader_failure='^(.+: error while loading shared libraries: .+|cannot allocate TLS data structures for initial thread)$'
out_of_memory='^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} out of memory$'
declare -A outcomes=()

# run_limited KB: one run under `ulimit -v KB`, its outcome checked and
# counted; $status is its exit status. Bash's own builtins check it: a run
# takes milliseconds, and so must the check.
run_limited() {
    status=0
    (ulimit -v "$1" && exec "${program[@]}") >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    local outcome="" out err
    mapfile -t out <"$scratch/out"
    mapfile -t err <"$scratch/err"
    case $status in
    0) [ "${#err[@]}" -eq 0 ] && [ "${out[0]:-}" = "{" ] && [ "${out[-1]:-}" = "}" ] && outcome=document ;;
    1) [ "${#out[@]}" -eq 0 ] && [ "${#err[@]}" -eq 1 ] && [[ ${err[0]} =~ $out_of_memory ]] && outcome="out of memory" ;;
    127) [ "${#out[@]}" -eq 0 ] && [ "${#err[@]}" -eq 1 ] && [[ ${err[0]} =~ $loader_failure ]] && outcome="loader" ;;
    esac
    [ -n "$outcome" ] || fail "ulimit -v $1: exit status $status, standard output ${#out[@]} lines," \
        "standard error: ${err[*]:0:3}"
    outcomes[$outcome]=$((${outcomes[$outcome]:-0} + 1))
}

# The least limit, to 16 KB, that gives the document; 1 MB is too little for
# the loader alone.
low=1024 high=1048576
run_limited "$high"
[ "$status" -eq 0 ] || fail "no document under a limit of $high KB"
while [ $((high - low)) -gt 16 ]; do
    middle=$(((low + high) / 2))
    run_limited "$middle"
    if [ "$status" -eq 0 ]; then high=$middle; else low=$middle; fi
done

echo "ok: a document from about $high KB"

# Memory runs out within the last few hundred KB below that least limit.
for ((kb = high - 512; kb <= high + 32; kb += 8)); do
    run_limited "$kb"
done
[ -n "${outcomes["out of memory"]:-}" ] || fail "no run from $((high - 512)) to $((high + 32)) KB ran out of memory"
for outcome in "${!outcomes[@]}"; do echo "ok: $outcome: ${outcomes[$outcome]} runs"; done
echo "passed"
