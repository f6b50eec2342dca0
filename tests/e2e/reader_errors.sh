#!/usr/bin/env bash
# A socket table the reader cannot take: its one message on standard output,
# exit status 1, no part of a document and nothing on standard error, also
# when listening sockets come before the bad line or the bad line is not a
# listening one.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"
need_namespace

listener() { socket_line 0 00000000:0016 00000000:0000 0A 0 41111; }

# reader_fails WHAT MESSAGE: runs on the fake tree and expects MESSAGE alone.
reader_fails() {
    echo "== $1"
    run_fake
    expect 1 "$1" <<<"$2"
}

new_proc
process 100 /usr/sbin/sshd 41111

{ listener; socket_line 1 0100007F:ZZZZ 00000000:0000 0A 0 42222; } | table
reader_fails "bad hexadecimal port" 'hexToDec: parsing "ZZZZ": invalid syntax'

# Only listening sockets reach the document, but every line is checked.
{ listener; socket_line 1 0100007F:D431 0100007F:00GG 01 0 42222; listener; } | table
reader_fails "bad field on an established line" 'hexToDec: parsing "00GG": invalid syntax'

{ listener; socket_line 1 0100007F:D431 0100007F:0016 06 0 0; echo '   2: 0100007F:0050 00000000:0000 01'; } | table
reader_fails "malformed line in another state" '/proc/net/tcp: line 4: malformed socket line'

# Past the file-size limit the message cannot be written, and the status
# still says that the run failed: no death by SIGXFSZ.
echo "== reader error past the file-size limit"
status=0
in_fake prlimit --fsize=0 -- "${program[@]}" 2>&1 >"$scratch/out" </dev/null | cat >"$scratch/err" || status=$?
expect 1 "reader error past the file-size limit" </dev/null

{ listener; socket_line 1 0100007F:0050 00000000:0000 0A 0 42222; socket_line 2 ABC:0016 00000000:0000 0A 0 43333; } | table
reader_fails "address of unknown length" 'convertIp: parsing "ABC": invalid length'

{ listener; echo '   1: 0100007F:0050 00000000:0000 0A'; listener; } | table
reader_fails "malformed line" '/proc/net/tcp: line 3: malformed socket line'

rm "$fake/net/tcp"
reader_fails "missing table" 'open /proc/net/tcp: no such file or directory'

: >"$fake/net/tcp"
reader_fails "empty table" 'read /proc/net/tcp: no header line'

echo "passed"
