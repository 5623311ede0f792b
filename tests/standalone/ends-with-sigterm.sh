#!/usr/bin/env bash
# Ends the standalone with SIGTERM while its window is open, twice, in a home folder of its own:
# after 2 s no process of its tree is left running (zombies that nobody reaps are not running), and
# the second run adds no folder to ~/.cache or ~/.local/share (the first may add the system
# libraries' own, fixed-name ones).
# Usage: ends-with-sigterm.sh STANDALONE   (under a display: xvfb-run)
set -uo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
mkdir -p "$home/.cache" "$home/.local/share"

descendants() {  # every process below $1
  local p
  for p in $(ps -o pid= --ppid "$1"); do echo "$p"; descendants "$p"; done
}

running() {  # the processes of $@ that still run
  local p state
  for p in "$@"; do
    state=$(ps -o stat= -p "$p" 2>/dev/null | tr -d ' ')
    [ -n "$state" ] && [ "${state:0:1}" != Z ] && echo "$p"
  done
}

run_once() {
  "$program" >/dev/null 2>&1 &
  local pid=$! tree=() i
  # the window is open once the web view's processes run
  for i in $(seq 1 300); do
    mapfile -t tree < <(descendants "$pid")
    ps -o args= -p "${tree[@]:-0}" 2>/dev/null | grep -q WebKitWebProcess && break
    sleep 0.1
  done
  if ! ps -o args= -p "${tree[@]:-0}" 2>/dev/null | grep -q WebKitWebProcess; then
    echo "FAIL the window's web view did not start"; kill "$pid"; return 1
  fi
  sleep 2
  mapfile -t tree < <(descendants "$pid")
  kill -TERM "$pid"
  sleep 2
  local left
  left=$(running "$pid" "${tree[@]}")
  if [ -n "$left" ]; then
    echo "FAIL left running 2 s after SIGTERM:"; ps -o pid,stat,args -p $left
    kill -KILL $left 2>/dev/null
    return 1
  fi
  echo "PASS nothing of the program runs 2 s after SIGTERM"
}

listing() { ls -A "$home/.cache" "$home/.local/share"; }

run_once || exit 1
before=$(listing)
run_once || exit 1
after=$(listing)
if [ "$before" != "$after" ]; then
  echo "FAIL new folders:"; diff <(echo "$before") <(echo "$after")
  exit 1
fi
echo "PASS no new folder in ~/.cache or ~/.local/share"
