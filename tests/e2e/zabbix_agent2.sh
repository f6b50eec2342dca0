#!/usr/bin/env bash
# Zabbix agent 2 (zabbix_agent2) as the program's client; the checks are
# zabbix_agent.inc's.
agent_name=zabbix_agent2
source "$(dirname "${BASH_SOURCE[0]}")/zabbix_agent.inc"
