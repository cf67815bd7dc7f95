#!/usr/bin/env bash
# Runs a command with the loopback share servers of the tests started (and stopped after it),
# e.g. for a benchmark: scripts/with-test-servers.sh build/bench/tool/quillmere-bench shares
set -euo pipefail
source "$(dirname "$0")/test-servers.sh"
trap qm_servers_stop EXIT
qm_servers_start
"$@"
