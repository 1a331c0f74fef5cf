#!/usr/bin/env bash
# Installs what the project needs, builds, and starts Git Client.
# With a repository path argument it opens that repository; without one it
# shows the built-in sample repository. Further arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/bootstrap.sh"
BUILD_DIR=${BUILD_DIR:-$root/build} bash "$root/scripts/build.sh" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  export GIT_CLIENT_REPO=$(cd "$1" && pwd)
  shift
fi
exec "${BUILD_DIR:-$root/build}/apps/git-client/git-client" "$@"
