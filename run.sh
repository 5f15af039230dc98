#!/usr/bin/env bash
# Set up, build, then run the main job.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

echo "Built:"
find build -maxdepth 3 -type f -executable \( -name 'tonlark*' -o -name '*_tx' \) -printf '  %p\n' | sort
