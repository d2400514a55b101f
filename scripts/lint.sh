#!/usr/bin/env bash
# The source checks CI runs: clang-format on every file of src/ (nothing to change), then
# clang-tidy with the repository's .clang-tidy on every source file of src/ (no finding).
# Needs a configured build/ (scripts/build.sh), for the compile commands and the
# generated office headers.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'src/*.c')
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files formatted"
[ -f build/compile_commands.json ] || { echo "lint.sh: run scripts/build.sh first" >&2; exit 2; }
mapfile -t sources < <(git ls-files 'src/*.cpp')
# One file per call, as many side by side as there are cores; any finding fails.
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p build --quiet 2>/dev/null
echo "clang-tidy: ${#sources[@]} files checked"
