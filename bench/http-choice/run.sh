#!/usr/bin/env bash
# The benchmark behind the choice of kavlo-server's HTTP library: the same 2 KB document from
# each candidate, wrk at 64 keep-alive connections on loopback. Needs libmicrohttpd-dev,
# libevent-dev, libcivetweb-dev, libcpp-httplib-dev and wrk (not in the install list: this is
# a one-off comparison, kept to be run again).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -o "$out/servers" "$here/servers.cpp" $(pkg-config --libs cpp-httplib) -lmicrohttpd -levent -lcivetweb -lpthread
port=$(( 20000 + RANDOM % 20000 ))
for kind in httplib microhttpd libevent civetweb; do
  "$out/servers" "$kind" "$port" & pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/doc" && break; sleep 0.1; done
  printf '%-11s ' "$kind"
  wrk -t4 -c64 -d${DURATION:-5}s --latency "http://127.0.0.1:$port/doc" |
    awk '/Requests\/sec/ {rps=$2} /^ +99%/ {p99=$2} END {printf "%10s req/s  p99 %s\n", rps, p99}'
  kill "$pid"; wait "$pid" 2>/dev/null || true
  port=$((port + 1))
done
