#!/usr/bin/env bash
# Installs what is missing, builds Korvane and starts it. Arguments go to the program
# (for example --folder DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target korvane
exec ./build/src/app/korvane "$@"
