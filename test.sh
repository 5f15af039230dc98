#!/usr/bin/env bash
# Set up, build and run every test.
#   ./test.sh                              plain build in build/
#   ./test.sh --sanitize=address,undefined build in build-address-undefined/
#   ./test.sh --sanitize=thread            build in build-thread/
#   ./test.sh --fuzz                       the fuzz targets with clang in build-fuzz/, each run
#                                          for TONLARK_FUZZ_SECONDS (default 60) from its corpus
set -euo pipefail
cd "$(dirname "$0")"

sanitize=""
fuzz=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=*) sanitize="${arg#--sanitize=}" ;;
    --fuzz) fuzz=1 ;;
    *) echo "usage: $0 [--sanitize=address,undefined|thread|--fuzz]" >&2; exit 2 ;;
  esac
done

if [ -n "$fuzz" ]; then
  ./scripts/install-deps --fuzz
  exec ./tests/fuzz/run
fi

./scripts/install-deps

builddir=build
bench=ON
if [ -n "$sanitize" ]; then
  builddir="build-${sanitize//,/-}"
  bench=OFF
fi

cmake -S . -B "$builddir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTONLARK_SANITIZE="$sanitize" \
  -DTONLARK_BENCH="$bench" \
  -DTONLARK_WERROR="${TONLARK_WERROR:-OFF}" >/dev/null
cmake --build "$builddir"

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1 halt_on_error=1}"
ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)"
