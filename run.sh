#!/usr/bin/env bash
# Set up, build, then run the main job: decode the bundled demo recording samples/demo.wav
# with all three decoders and print the decoded lines.
#   ./run.sh            the main job
#   ./run.sh ARGS...    runs tonlark-cli ARGS... instead (e.g. ./run.sh encode pocsag --help)
set -euo pipefail
caller="$(pwd)"
cd "$(dirname "$0")"
root="$(pwd)"

./scripts/install-deps --programs >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs: the tests and benchmarks are for ./test.sh.
cmake --build build --target tonlark_programs >&2
cli="$root/build/bin/tonlark-cli"

if [ $# -gt 0 ]; then
  cd "$caller"
  exec "$cli" "$@"
fi

# The sensitive receiver (the default) hears the ZVEI and the CCIR sequence in one pass.
echo "== samples/demo.wav: POCSAG, FMS and five-tone (ZVEI and CCIR) =="
"$cli" decode samples/demo.wav --clock file --table zvei,ccir
