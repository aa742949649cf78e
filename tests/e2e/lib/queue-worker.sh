#!/usr/bin/env bash
# One virtual screen's share of the end-to-end suite (tests/e2e/run starts one per screen, each
# in a desktop session of its own): takes the next test file from the shared queue until it is
# empty, runs it with the given test command, and prints its whole report at once so the
# screens' reports never interleave.
#   queue-worker.sh QUEUE OUT COMMAND…   QUEUE: one file per line; OUT: the reports and "failed"
set -uo pipefail
queue=$1 out=$2
shift 2

next() {
  flock "$queue.lock" bash -c 'head -n 1 "$1" && sed -i 1d "$1"' _ "$queue"
}

while file=$(next) && [ -n "$file" ]; do
  report="$out/$(basename "$file" .test.mjs).log"
  if ! "$@" "$file" >"$report" 2>&1; then
    flock "$queue.lock" bash -c 'echo "$1" >>"$2/failed"' _ "$file" "$out"
  fi
  echo "$file" >"$report.done"
  flock "$queue.lock" cat "$report"
done
