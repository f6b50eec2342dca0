#!/usr/bin/env bash
# A document that cannot be written is a failure: exit status 1 (not a death
# by SIGPIPE or SIGXFSZ) and exactly one line of the fatal logger on standard
# error.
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

# A file past the size limit fails the write (no death by SIGXFSZ). The
# limit holds for every file the program writes, so standard error is a pipe.
status=0
prlimit --fsize=0 -- "${program[@]}" 2>&1 >"$scratch/document" </dev/null | cat >"$scratch/err" || status=$?
expect_write_failure "file-size limit" "file too large"
[ ! -s "$scratch/document" ] || fail "file-size limit: part of a document was written"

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
