#!/usr/bin/env bash
# Installs what Klipo needs, builds everything and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build/test RelWithDebInfo
cd "$root/build/test"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
