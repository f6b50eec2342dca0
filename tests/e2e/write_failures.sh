#!/usr/bin/env bash
# A document that cannot be written is a failure: exit status 1 (not a death
# by SIGPIPE or SIGXFSZ) and exactly one line of the fatal logger on standard
# error; a regular file keeps no part of it.
# These runs read the host's own /proc: the write fails whatever it holds.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

# expect_write_failure WHAT ERROR: the last run failed its write with ERROR.
expect_write_failure() {
    [ "$status" -eq 1 ] || fail "$1: exit status $status, want 1"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] || fail "$1: standard error is not one line: $(cat "$scratch/err")"
    grep -Eq "${log_prefix}$2\$" "$scratch/err" || fail "$1: standard error holds: $(cat "$scratch/err")"
    echo "ok: $1: $(cat "$scratch/err")"
}

status=0
"${program[@]}" >/dev/full 2>"$scratch/err" </dev/null || status=$?
expect_write_failure "full disk" "no space left on device"

status=0
"${program[@]}" >&- 2>"$scratch/err" </dev/null || status=$?
expect_write_failure "closed standard output" "bad file descriptor"

# A file past the size limit fails the write (no death by SIGXFSZ), and the
# file is left byte for byte as it was before the run: a new one (>) empty, one
# that held earlier lines (>>) with just those. The limit holds for every file
# the program writes, so standard error is a pipe. Every document is longer
# than 19 bytes, so each limit below cuts it, some of it written or none.
# Row: the earlier bytes, the file-size limit, > or >>.
for row in "0 0 >" "0 10 >" "990 1000 >>" "1200 1000 >>"; do
    read -r earlier limit redirection <<<"$row"
    what="file-size limit $limit, $earlier earlier bytes, $redirection"
    head -c "$earlier" /dev/zero | tr '\0' e >"$scratch/before"
    cp "$scratch/before" "$scratch/document"
    status=0
    if [ "$redirection" = ">" ]; then
        prlimit --fsize="$limit" -- "${program[@]}" 2>&1 >"$scratch/document" </dev/null | cat >"$scratch/err" || status=$?
    else
        prlimit --fsize="$limit" -- "${program[@]}" 2>&1 >>"$scratch/document" </dev/null | cat >"$scratch/err" || status=$?
    fi
    expect_write_failure "$what" "file too large"
    cmp -s "$scratch/before" "$scratch/document" ||
        fail "$what: the file is not as it was: $(head -c 200 "$scratch/document" | tr '\n' ' ')"
done

# A pipe whose reader has gone before the program writes: the fifo is opened
# for reading and writing, then the write end is kept and the read end closed.
# SIGPIPE is restored to its default so that only the program can ignore it.
mkfifo "$scratch/fifo"
exec 7<>"$scratch/fifo" 8>"$scratch/fifo"
exec 7<&-
status=0
env --default-signal=PIPE "${program[@]}" >&8 2>"$scratch/err" </dev/null || status=$?
exec 8>&-
expect_write_failure "reader gone" "broken pipe"

echo "passed"
