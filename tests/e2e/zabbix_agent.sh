#!/usr/bin/env bash
# Debian's Zabbix agent (zabbix_agentd) as the program's client; the checks
# are zabbix_agent.inc's.
agent_name=zabbix_agentd
source "$(dirname "${BASH_SOURCE[0]}")/zabbix_agent.inc"
