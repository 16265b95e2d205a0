#!/usr/bin/env bash
# One start of a program for bench/startup.sh: runs it, returns as soon as a
# window of that process is mapped and viewable, then ends it. Needs DISPLAY.
# Usage: bench/support/startup_once.sh PROGRAM
"$1" >/dev/null 2>&1 </dev/null &
pid=$!
end=$((SECONDS + 20))
until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
  if ((SECONDS >= end)) || ! kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    echo "no window from $1" >&2
    exit 1
  fi
done
kill "$pid"
wait "$pid" 2>/dev/null
exit 0
