#!/usr/bin/env bash
# The Zabbix agent (Debian's zabbix-agent, 6.0) as the program's client: a
# UserParameter runs the program and the agent's test mode prints the value
# that the server would receive.
#   - On a fake /proc, the value is the expected document byte for byte.
#   - On the host, with a second agent of ours listening on a free port, the
#     value is a valid document holding that agent's row; run as nobody, the
#     row is there with an empty name (another user's process).
source "$(dirname "${BASH_SOURCE[0]}")/common.inc"

install_missing() {  # PACKAGE COMMAND
    [ -x "$2" ] && return 0
    [ "$(id -u)" -eq 0 ] || skip "$1 is not installed (as root: apt-get install $1)"
    echo "installing $1"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "$1" >/dev/null
}
agent=/usr/sbin/zabbix_agentd
install_missing zabbix-agent "$agent"
install_missing jq /usr/bin/jq

# The agent runs the program as whoever runs the agent, nobody included: the
# copy lives in the world-readable scratch folder.
mkdir -m 755 "$scratch/bin"
install -m 755 "$PORTROSTER" "$scratch/bin/portroster"
command="${PORTROSTER_EMULATOR:+$PORTROSTER_EMULATOR }$scratch/bin/portroster"

# A free port for our own listening agent (it takes 1024 to 32767).
port=
for candidate in $(shuf -i 20000-32767 -n 20); do
    if ! grep -qi ":$(printf %04X "$candidate") 00000000:0000 0A" /proc/net/tcp; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || fail "no free port found"

conf="$scratch/agent.conf"
cat >"$conf" <<EOF
LogType=console
PidFile=$scratch/agent.pid
Hostname=portroster-test
Server=127.0.0.1
ListenIP=127.0.0.1
ListenPort=$port
StartAgents=1
AllowRoot=1
Timeout=30
UserParameter=portroster.discovery,$command
EOF
chmod 644 "$conf"

# query [AS...]: the value the agent gets for the key, run under AS... if given.
query() {
    local answer
    answer=$("$@" "$agent" -c "$conf" -t portroster.discovery)
    case $answer in
    *'[t|'*) ;;
    *) fail "agent answer has no value: $answer" ;;
    esac
    answer=${answer#*\[t|}
    printf '%s' "${answer%]}"
}

if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
    echo "== the value on a fake /proc"
    new_proc
    process 100 /usr/sbin/sshd 41111
    process 200 '/usr/sbin/zabbix_agentd (deleted)' 42222
    {
        socket_line 0 00000000:0016 00000000:0000 0A 0 41111
        socket_line 1 0100007F:0016 0100007F:D431 01 0 43333
        socket_line 2 00000000:2742 00000000:0000 0A 105 42222
        socket_line 3 00000000:0019 00000000:0000 0A 0 44444
    } | table
    query in_fake >"$scratch/out"
    echo >>"$scratch/out"  # the agent drops the final line feed
    : >"$scratch/err"
    status=0
    expect 0 "agent value" <<'EOF'
{
    "data": [
        {
            "{#PROCNAME}": "Sshd",
            "{#PORT}": 22
        },
        {
            "{#PROCNAME}": "Zabbix_agentd (Deleted)",
            "{#PORT}": 10050
        },
        {
            "{#PROCNAME}": "",
            "{#PORT}": 25
        }
    ]
}
EOF
    echo "ok: the agent passes the document on unchanged"
else
    echo "skipped part: no fake /proc without root and a mount namespace"
fi

echo "== the value on this host, our agent listening on $port"
# The agent passes on at most 512 KB of a command's output; a host with more
# than about 5,500 listeners (a benchmark running, say) outgrows it.
host_document_size=$("${program[@]}" | wc -c)
if [ "$host_document_size" -gt $((500 * 1024)) ]; then
    echo "skipped part: this host's document ($host_document_size bytes) is past the agent's 512 KB limit"
    exit 0
fi
agent_pid=
stop_agent() {
    [ -n "$agent_pid" ] || return 0
    kill "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
}
cleanup() {
    stop_agent
    rm -rf "$scratch"
}
"$agent" -c "$conf" -f >"$scratch/agent.log" 2>&1 &
agent_pid=$!
for _ in $(seq 100); do
    grep -qi ":$(printf %04X "$port") 00000000:0000 0A" /proc/net/tcp && break
    kill -0 "$agent_pid" 2>/dev/null || fail "the agent ended: $(cat "$scratch/agent.log")"
    sleep 0.1
done

# holds_row NAME: stdin is a discovery document with our agent's row under NAME.
holds_row() {
    jq -e --arg name "$1" --argjson port "$port" '
        keys == ["data"] and (.data | type == "array")
        and all(.data[]; keys == ["{#PORT}", "{#PROCNAME}"]
                         and (.["{#PROCNAME}"] | type == "string")
                         and (.["{#PORT}"] | type == "number"))
        and any(.data[]; . == {"{#PROCNAME}": $name, "{#PORT}": $port})' >/dev/null
}

query >"$scratch/value"
holds_row Zabbix_agentd <"$scratch/value" || fail "as $(id -un): $(cat "$scratch/value")"
echo "ok: as $(id -un), our agent's row is named"

if [ "$(id -u)" -eq 0 ]; then
    query runuser -u nobody -- >"$scratch/value"
    holds_row "" <"$scratch/value" || fail "as nobody: $(cat "$scratch/value")"
    echo "ok: as nobody, a valid document, our agent's row without a name"
else
    echo "skipped part: running as nobody needs root"
fi

echo "passed"
