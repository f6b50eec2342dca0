#!/usr/bin/env bash
# The document holds no user names, so the program asks no user database: in
# a namespace where reading /etc/passwd would block for good (a fifo that
# nobody writes) it still prints its document at once.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"
need_namespace

new_proc
process 100 /usr/sbin/sshd 41111
{
    socket_line 0 00000000:0016 00000000:0000 0A 0 41111
    socket_line 1 00000000:0019 00000000:0000 0A 4242 42222
    socket_line 2 0100007F:0016 0100007F:D431 01 54321 43333
} | table
mkfifo "$scratch/passwd"
echo 'passwd: files' >"$scratch/nsswitch.conf"

# The reader side would wait in open() for a writer that never comes.
blocked() {
    mount --bind "$scratch/passwd" /etc/passwd
    mount --bind "$scratch/nsswitch.conf" /etc/nsswitch.conf
    exec timeout 20 "$@"
}
status=0
in_fake bash -c "$(declare -f blocked); scratch=$scratch; blocked \"\$@\"" blocked "${program[@]}" \
    >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
[ "$status" -ne 124 ] || fail "the program waited for the user database"
expect 0 "user database that blocks" <<'DOC'
{
    "data": [
        {
            "{#PROCNAME}": "Sshd",
            "{#PORT}": 22
        },
        {
            "{#PROCNAME}": "",
            "{#PORT}": 25
        }
    ]
}
DOC
echo "passed"
