#!/usr/bin/env bash
# Under a descriptor limit too low for the scan of the processes, the program
# fails with the reader's message naming what it could not open, status 1;
# it never prints a document whose names went missing for want of
# descriptors. From some limit on, the document is whole.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"
need_namespace
# qemu-i386 opens descriptors of its own, so at the lowest limits it would be
# the emulator that failed, not the program.
[ -z "${PORTROSTER_EMULATOR:-}" ] || skip "the emulator needs descriptors of its own"

new_proc
process 100 /usr/sbin/sshd 41111
process 200 /usr/sbin/nginx 42222
{
    socket_line 0 00000000:0016 00000000:0000 0A 0 41111
    socket_line 1 00000000:0050 00000000:0000 0A 33 42222
} | table
cat >"$scratch/document" <<'DOC'
{
    "data": [
        {
            "{#PROCNAME}": "Sshd",
            "{#PORT}": 22
        },
        {
            "{#PROCNAME}": "Nginx",
            "{#PORT}": 80
        }
    ]
}
DOC
shortage='^open /proc(/net/tcp|/[0-9]+|/[0-9]+/fd)?: too many open files$'

# run_limited LIMIT: the program on the fake tree under LIMIT descriptors,
# with none open but the standard three, as a shell would start it.
run_limited() {
    local fd
    for fd in /proc/"$BASHPID"/fd/*; do
        fd=${fd##*/}
        [ "$fd" -le 2 ] || eval "exec $fd>&-"
    done
    in_fake prlimit --nofile="$1" -- "${program[@]}" >"$scratch/out" 2>"$scratch/err" </dev/null
}

whole=
# Below 4 the dynamic loader cannot open the libraries.
for limit in $(seq 4 16); do
    status=0
    (run_limited "$limit") || status=$?
    [ ! -s "$scratch/err" ] || fail "limit $limit: standard error holds: $(cat "$scratch/err")"
    if [ "$status" -eq 0 ]; then
        diff -u "$scratch/document" "$scratch/out" >&2 || fail "limit $limit: status 0 without the whole document"
        whole=${whole:-$limit}
        continue
    fi
    [ "$status" -eq 1 ] || fail "limit $limit: exit status $status"
    [ -z "$whole" ] || fail "limit $limit: fails, though $whole was enough"
    [ "$(wc -l <"$scratch/out")" -eq 1 ] && grep -Eq "$shortage" "$scratch/out" ||
        fail "limit $limit: standard output holds: $(cat "$scratch/out")"
    echo "ok: limit $limit: $(cat "$scratch/out")"
done
[ -n "$whole" ] || fail "no limit up to 16 gave the document"
echo "ok: from limit $whole on, the whole document"
echo "passed"
