#!/usr/bin/env bash
# Reads a build's output on standard input and says "Building Klipo…" in one
# line: on a terminal the line counts the steps in place, elsewhere (a log, a
# pipe) it is said once. Everything that is not a step of ninja's progress (a
# warning, an error, the failing command) passes through on lines of its own.
# Nothing at all is said when the build had nothing to do.
set -uo pipefail
on_terminal=""
[ -t 1 ] && on_terminal=1
said=""
showing=""   # the in-place line is on screen and not yet ended
end_line() {
  if [ -n "$showing" ]; then printf '\n'; showing=""; fi
}
say() {
  if [ -z "$said" ]; then
    said=1
    [ -n "$on_terminal" ] || echo "Building Klipo…"
  fi
}
while IFS= read -r line; do
  case "$line" in
    # ninja checks the globbed folders on every run, then may find nothing to do
    '[0/'*'] Re-checking globbed directories...' | 'ninja: no work to do.') continue ;;
    '['[0-9]*'/'[0-9]*'] '*)
      say
      if [ -n "$on_terminal" ]; then
        step=${line%%]*}
        printf '\r\033[KBuilding Klipo… %s' "${step#[}"
        showing=1
      fi
      continue ;;
  esac
  say
  end_line
  printf '%s\n' "$line"
done
end_line
