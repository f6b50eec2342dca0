#!/usr/bin/env bash
# The discovery document the program prints for fake socket tables: the empty
# list, rows in table order with every other state dropped, names that need
# escapes or hold bytes that are not UTF-8, and names title-casing changes.
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"
need_namespace

echo "== no listener"
new_proc
process 100 /usr/bin/ssh 41111
socket_line 0 0100007F:D431 0100007F:0016 01 1000 41111 | table
run_fake
expect 0 "no listener" <<'EOF'
{
    "data": []
}
EOF

echo "== header only"
new_proc
table </dev/null
run_fake
expect 0 "header only" <<'EOF'
{
    "data": []
}
EOF

echo "== rows in table order, other states dropped"
# Lines 0 and 4 are two sockets with equal rows; line 9 lists the socket of
# line 4 again, as the kernel's paged listing can, and gives no row.
new_proc
process 100 /usr/sbin/sshd 41111
process 2000 /usr/sbin/nginx 42222 43333
process 300 /usr/bin/redis-server 44444 45555
{
    socket_line 0 00000000:1F90 00000000:0000 0A 33 42222
    socket_line 1 00000000:0016 00000000:0000 0A 0 41111
    socket_line 2 0100007F:0016 0100007F:D431 01 0 46666
    socket_line 3 00000000:0019 00000000:0000 0A 0 47777
    socket_line 4 0100007F:1F90 00000000:0000 0A 33 43333
    socket_line 5 0100007F:18EB 0100007F:9C40 06 0 0
    socket_line 6 0100007F:18EB 00000000:0000 0A 105 44444
    socket_line 7 0100007F:18EB 00000000:0000 0a 105 45555
    socket_line 8 0100007F:0050 00000000:0000 0C 0 48888
    socket_line 9 0100007F:1F90 00000000:0000 0A 33 43333
    socket_line 10 00000000:0000 00000000:0000 0A 0 49999
    socket_line 11 00000000:FFFF 00000000:0000 0A 105 45555
} | table
run_fake
expect 0 "table order" <<'EOF'
{
    "data": [
        {
            "{#PROCNAME}": "Nginx",
            "{#PORT}": 8080
        },
        {
            "{#PROCNAME}": "Sshd",
            "{#PORT}": 22
        },
        {
            "{#PROCNAME}": "",
            "{#PORT}": 25
        },
        {
            "{#PROCNAME}": "Nginx",
            "{#PORT}": 8080
        },
        {
            "{#PROCNAME}": "Redis-Server",
            "{#PORT}": 6379
        },
        {
            "{#PROCNAME}": "",
            "{#PORT}": 0
        },
        {
            "{#PROCNAME}": "Redis-Server",
            "{#PORT}": 65535
        }
    ]
}
EOF

echo "== names that need escapes, and bytes that are not UTF-8"
new_proc
# Every letter of the first name follows a separator and is raised; the second
# changes nowhere, so its invalid bytes reach the writer; in the third they
# follow a change and are U+FFFD already.
process 10 $'/opt/a"b\\c<d>e&f\tg\nh\ri\x1bj\x7fk\xe2\x80\xa8l\xe2\x80\xa9m,n:o{p}' 41111
process 11 $'/opt/\xff\xc3\xa9t\xe2\x82\xc0\xaf\xed\xa0\x80\xf8' 42222
process 12 $'/opt/x\xff' 43333
{
    socket_line 0 00000000:0001 00000000:0000 0A 0 41111
    socket_line 1 00000000:0002 00000000:0000 0A 0 42222
    socket_line 2 00000000:0003 00000000:0000 0A 0 43333
} | table
run_fake
expect 0 "escapes" <<EOF
{
    "data": [
        {
            "{#PROCNAME}": "A\\"B\\\\C\\u003cD\\u003eE\\u0026F\\tG\\nH\\rI\\u001bJ$(printf '\x7f')K\\u2028L\\u2029M,N:O{P}",
            "{#PORT}": 1
        },
        {
            "{#PROCNAME}": "\\ufffd$(printf '\xc3\xa9')t\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd",
            "{#PORT}": 2
        },
        {
            "{#PROCNAME}": "X$(printf '\xef\xbf\xbd')",
            "{#PORT}": 3
        }
    ]
}
EOF

echo "== names that title-casing changes"
new_proc
process 20 '/usr/sbin/sshd (deleted)' 41111
process 21 /usr/local/bin/mySQLd 42222
process 22 $'/opt/\xc7\x86emal' 43333
process 23 /opt/straße 44444
process 24 /usr/sbin/php-fpm7.4 45555
process 25 /usr/bin/ 46666
{
    socket_line 0 00000000:0016 00000000:0000 0A 0 41111
    socket_line 1 0100007F:0CEA 00000000:0000 0A 0 42222
    socket_line 2 00000000:0001 00000000:0000 0A 0 43333
    socket_line 3 00000000:0002 00000000:0000 0A 0 44444
    socket_line 4 0100007F:2328 00000000:0000 0A 0 45555
    socket_line 5 00000000:0003 00000000:0000 0A 0 46666
} | table
run_fake
expect 0 "title case" <<'EOF'
{
    "data": [
        {
            "{#PROCNAME}": "Sshd (Deleted)",
            "{#PORT}": 22
        },
        {
            "{#PROCNAME}": "MySQLd",
            "{#PORT}": 3306
        },
        {
            "{#PROCNAME}": "ǅemal",
            "{#PORT}": 1
        },
        {
            "{#PROCNAME}": "Straße",
            "{#PORT}": 2
        },
        {
            "{#PROCNAME}": "Php-Fpm7.4",
            "{#PORT}": 9000
        },
        {
            "{#PROCNAME}": "",
            "{#PORT}": 3
        }
    ]
}
EOF

echo "passed"
