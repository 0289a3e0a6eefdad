#!/usr/bin/env bash
# scripts/buildslot.sh CMD...: runs CMD holding one of two machine-wide build slots, so that
# parallel work on this 2-core machine never runs more than two builds at once.
set -uo pipefail
while :; do
  for slot in 1 2; do
    exec {fd}>"/tmp/vixplay-build-slot.$slot.lock"
    if flock -n "$fd"; then
      "$@"
      rc=$?
      flock -u "$fd"
      exit $rc
    fi
    exec {fd}>&-
  done
  sleep 1
done
