#!/usr/bin/env bash
# Configures and builds into build/ (executables in build/bin). LINDQUELL_WERROR=ON
# makes every warning an error, as CI builds.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLINDQUELL_WERROR="${LINDQUELL_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
