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

# The five-tone decoder listens to one tone set at a time, so the CCIR sequence needs a
# second pass with that table.
echo "== samples/demo.wav: POCSAG, FMS and five-tone (ZVEI table) =="
"$cli" decode samples/demo.wav --clock file
echo "== samples/demo.wav: five-tone (CCIR table) =="
"$cli" decode samples/demo.wav --clock file --zvei --table ccir
