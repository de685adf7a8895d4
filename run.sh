#!/usr/bin/env bash
# Installs what Klipo needs, builds it (Release) and starts the editor.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build/release Release
editor="$root/build/release/editor/app/KlipoEditor"
if [ -x "$editor" ]; then
  exec "$editor" "$@"
fi
echo "Klipo's libraries are built in build/release; the editor application is not built yet."
