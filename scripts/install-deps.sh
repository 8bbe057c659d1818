#!/usr/bin/env bash
# Installs every package of deps/debian-packages.txt that is not installed yet.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
list="$here/deps/debian-packages.txt"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
# Another install on the machine may hold the package lock: wait for it rather than fail.
lock_wait=(-o DPkg::Lock::Timeout=900)
missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$list"
# The S3-compatible server of the tests, a node program: installed from the npm registry with the
# versions its lock file pins, when npm is there (the nodejs package brings it).
install_test_s3_server() {
  local folder="$here/tests/support/s3server"
  # Debian ships npm apart from nodejs; a node installed from elsewhere brings its own npm,
  # and Debian's npm would conflict with it, so the package is asked for only when npm is missing.
  if ! command -v npm >/dev/null 2>&1; then
    echo "Installing npm for the S3 test server"
    "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends npm ||
      echo "npm could not be installed: the S3 tests will not run" >&2
  fi
  if command -v npm >/dev/null 2>&1 && [ ! -d "$folder/node_modules/@20minutes/s3rver" ]; then
    echo "Installing the S3 test server (npm ci in tests/support/s3server)"
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error) || echo "npm ci failed: the S3 tests will not run" >&2
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  install_test_s3_server
  exit 0
fi
echo "Installing missing packages: ${missing[*]}"
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -q
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"
# nginx is installed for the benchmarks only (they start their own on loopback): where the
# package's service was started on port 80, it is stopped and kept from starting at boot.
for pkg in "${missing[@]}"; do
  case "$pkg" in
    nginx*)
      if [ -f /run/nginx.pid ] && kill -0 "$(cat /run/nginx.pid)" 2>/dev/null; then
        "${sudo_cmd[@]}" nginx -s quit || true
      fi
      if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
        "${sudo_cmd[@]}" systemctl disable --now nginx >/dev/null 2>&1 || true
      fi
      ;;
  esac
done
install_test_s3_server

