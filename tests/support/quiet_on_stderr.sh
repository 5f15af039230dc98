#!/usr/bin/env bash
# quiet_on_stderr.sh COMMAND...: runs COMMAND and fails when it fails or writes anything on
# stderr, which it then shows.
set -uo pipefail
errors="$(mktemp)" || exit 1
trap 'rm -f "$errors"' EXIT
"$@" >/dev/null 2>"$errors"
status=$?
if [ "$status" -ne 0 ] || [ -s "$errors" ]; then
  echo "'$*' ended with status $status and wrote on stderr:" >&2
  cat "$errors" >&2
  exit 1
fi
