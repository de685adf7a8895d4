# Writes a Ninja file that compiles, with COMPILER, every source of the
# libraries, tools and benchmarks in a host tree's COMPILE_COMMANDS with the
# flags the host compiles it with, unoptimised and into nothing: code that
# only x86 compiles, or that warns elsewhere, fails. A syntax check alone
# would pass x86-only function attributes (target, target_clones), which only
# code generation refuses. Left out: tests, the x86/ folders, and what
# compiles against Qt (the editor's code, far above the processor, would take
# most of the time).
#   cmake -D COMPILE_COMMANDS=... -D SOURCE_DIR=... -D COMPILER=... -D OUTPUT=... -P CrossCompileCheck.cmake
# The host's multiarch header folder (FFmpeg's, Qt's) is searched after the
# target's own, so that the C library's headers are the target's.
set(host_headers /usr/include/x86_64-linux-gnu)

file(READ "${COMPILE_COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")

# Each word quoted for the shell, and `$` escaped for Ninja.
function(quoted out word)
  string(REPLACE "'" "'\\''" word "${word}")
  string(REPLACE "$" "$$" word "${word}")
  set(${out} "'${word}'" PARENT_SCOPE)
endfunction()

set(ninja "rule check\n  command = $command\n  description = ${COMPILER} $in\n\n")
set(checked 0)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  string(JSON command GET "${json}" ${i} command)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
  if(relative MATCHES "^\\.\\./|(^|/)tests/|(^|/)x86/|^build" OR command MATCHES "/qt6")
    continue()
  endif()
  separate_arguments(words UNIX_COMMAND "${command}")
  quoted(compiler "${COMPILER}")
  set(line "${compiler}")
  set(started FALSE)
  set(skip FALSE)
  set(system FALSE)
  foreach(word IN LISTS words)
    if(NOT started)
      # The launcher (ccache) and the host compiler.
      if(word MATCHES "^-")
        set(started TRUE)
      else()
        continue()
      endif()
    endif()
    if(skip)
      set(skip FALSE)
      continue()
    endif()
    if(word STREQUAL "-o")
      set(skip TRUE)
      continue()
    endif()
    if(word STREQUAL "-c" OR word STREQUAL "${file}")
      continue()
    endif()
    if(word STREQUAL "-isystem")
      set(system TRUE)
      continue()
    endif()
    if(system)
      set(system FALSE)
      if(word STREQUAL host_headers)
        continue()
      endif()
      string(APPEND line " -isystem")
    endif()
    quoted(q "${word}")
    string(APPEND line " ${q}")
  endforeach()
  quoted(source "${file}")
  string(APPEND line " -O0 -g0 -Werror -idirafter ${host_headers} -c ${source} -o /dev/null")
  string(APPEND ninja "build check-${i}: check ${file}\n  command = ${line}\n")
  math(EXPR checked "${checked} + 1")
endforeach()
file(WRITE "${OUTPUT}" "${ninja}")
message(STATUS "${checked} sources to check")
