#!/usr/bin/env bash
# Whose name a listener gets when the processes that hold it are caught part
# way through their end: a prefork server's child that is exiting has lost its
# executable link but not yet its descriptors, and a process whose main
# thread has ended keeps its sockets in the table of its other threads.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"
need_namespace

# thread_process PID TID EXE INODE: a process whose main thread has ended (an
# empty descriptor directory, no executable link) and whose thread TID holds
# the socket INODE and reads EXE.
thread_process() {
    mkdir -p "$fake/$1/fd" "$fake/$1/task/$1/fd" "$fake/$1/task/$2/fd"
    ln -s "$3" "$fake/$1/task/$2/exe"
    ln -s "socket:[$4]" "$fake/$1/task/$2/fd/3"
}

new_proc
process 100 /usr/sbin/php-fpm8.2 41111
# Its exiting child: later in the scan's order, the exe link already gone.
process 200 /nowhere 41111
rm "$fake/200/exe"
thread_process 300 301 /usr/local/bin/relay 42222
{
    socket_line 0 00000000:2382 00000000:0000 0A 33 41111
    socket_line 1 00000000:1B58 00000000:0000 0A 0 42222
} | table
run_fake
expect 0 "exiting child, ended main thread" <<'DOC'
{
    "data": [
        {
            "{#PROCNAME}": "Php-Fpm8.2",
            "{#PORT}": 9090
        },
        {
            "{#PROCNAME}": "Relay",
            "{#PORT}": 7000
        }
    ]
}
DOC
echo "passed"
