#!/usr/bin/env bash
# The build step of ./run.sh and ./test.sh says one line while it builds, on a
# terminal and in a log alike, passes warnings and errors through, and says
# nothing when the tree is up to date. A stand-in cmake prints what ninja
# prints, so the real scripts run without building anything.
set -uo pipefail
source_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts" "$work/bin"
cp "$source_root/scripts/build.sh" "$source_root/scripts/build-progress.sh" "$work/root/scripts/"
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
# configure: make the tree; build: print what the test asks for
if [ "$1" = "--build" ]; then cat "$FAKE_BUILD_OUTPUT"; exit "${FAKE_BUILD_STATUS:-0}"; fi
while [ $# -gt 0 ]; do
  case "$1" in -B) dir="$2"; shift ;; -DCMAKE_BUILD_TYPE=*) type="${1#*=}" ;; esac
  shift
done
mkdir -p "$dir"; : >"$dir/build.ninja"
echo "CMAKE_BUILD_TYPE:STRING=$type" >"$dir/CMakeCache.txt"
echo "-- Configuring done"
FAKE
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH"
export FAKE_BUILD_OUTPUT="$work/ninja.out"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

{
  echo "[0/1100] Re-checking globbed directories..."
  for i in $(seq 1 1100); do
    echo "[$i/1100] Building CXX object core/CMakeFiles/x$i.dir/x$i.cpp.o"
    if [ "$i" = 500 ]; then
      echo "/src/core/x500.cpp:3:7: warning: unused variable 'y' [-Wunused-variable]"
      echo "    3 |   int y;"
    fi
  done
} >"$FAKE_BUILD_OUTPUT"

# In a log: one line, then the warning as the compiler said it.
out="$("$work/root/scripts/build.sh" build/t Release 2>&1)"
expected="Building Klipo…
/src/core/x500.cpp:3:7: warning: unused variable 'y' [-Wunused-variable]
    3 |   int y;"
[ "$out" = "$expected" ] || fail "a first build in a log said:
$(printf '%s\n' "$out" | head -5) … ($(printf '%s\n' "$out" | wc -l) lines)"

# On a terminal: the line counts in place; the warning ends it and stands on
# lines of its own, and the count goes on below it.
if command -v script >/dev/null; then
  rm -rf "$work/root/build"
  script -qec "$work/root/scripts/build.sh build/t Release" /dev/null >"$work/tty.out" 2>&1
  lines="$(tr -d '\r' <"$work/tty.out" | grep -c '')"
  [ "$lines" = 4 ] || fail "on a terminal the build took $lines lines, not 4 (the count, the warning's two, the count)"
  grep -q $'\r\033\[KBuilding Klipo… 1100/1100' "$work/tty.out" || fail "on a terminal the line does not reach 1100/1100"
  grep -q $'Building Klipo… 500/1100\r\n/src/core/x500.cpp' "$work/tty.out" ||
    fail "the warning was not put on a line of its own"
  grep -q 'Building CXX object' "$work/tty.out" && fail "on a terminal ninja's own lines came through"
else
  echo "script(1) is missing: the terminal case was not run"
fi

# Up to date: not a word.
printf '%s\n' "[0/2] Re-checking globbed directories..." "ninja: no work to do." >"$FAKE_BUILD_OUTPUT"
out="$("$work/root/scripts/build.sh" build/t Release 2>&1)"
[ -z "$out" ] || fail "an up-to-date tree said: $out"

# A failed build says why and fails.
printf '%s\n' "[1/3] Building CXX object a.o" "FAILED: a.o" "a.cpp:1:1: error: expected ';'" \
  "ninja: build stopped: subcommand failed." >"$FAKE_BUILD_OUTPUT"
out="$(FAKE_BUILD_STATUS=1 "$work/root/scripts/build.sh" build/t Release 2>&1)"
status=$?
[ "$status" != 0 ] || fail "a failed build ended with status 0"
printf '%s\n' "$out" | grep -q "error: expected ';'" || fail "a failed build hid its error: $out"

[ "$failures" = 0 ] && echo "all build progress cases pass"
exit "$failures"
