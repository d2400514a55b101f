#!/usr/bin/env bash
# Builds the engine and lindquell-convert with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs their tests once under it. The office's runtime libraries we
# load are not instrumented: what they leak at exit is theirs (tests/sanitize/lsan.supp).
# Then the engine's threads under ThreadSanitizer (build-tsan/): the pool and the batch
# runner with fake offices, and the engine, lindquell-convert and the window's run with
# real ones. What it finds inside the office's uninstrumented runtime is suppressed,
# each with its reason (tests/sanitize/tsan.supp).
# Usage: scripts/sanitize.sh (after scripts/deps.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=(tst_enginefiles tst_officepool tst_libreofficeautomation tst_hostiledocuments tst_soundness tst_convertcommand tst_convertprogram tst_quit)
cmake -S . -B build-asan -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DLINDQUELL_SANITIZE=address \
    -DLINDQUELL_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)" --target lindquell-convert lindquell_office "${tests[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitize/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-asan
regex=$(IFS='|'; echo "^(${tests[*]})\$")
# The tests that run lindquell-convert as a program check it for memory errors but not
# for leaks: at the exit of a process with the office's runtime threads still ending,
# the leak checker's own tracer may crash.
programs='^(tst_soundness|tst_convertprogram)$'
ctest --output-on-failure --timeout 900 -R "$regex" -E "$programs"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 ctest --output-on-failure --timeout 900 -R "$programs"
cd ..

# ThreadSanitizer. Every process it watches, the programs the tests start included, writes
# its reports to tsan-reports/; any report there fails the run, whatever the test made of it.
fake=(tst_officepool tst_convertcommand)
real=(tst_libreofficeautomation tst_hostiledocuments tst_soundness tst_convertprogram tst_runoffice)
cmake -S . -B build-tsan -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Debug -DLINDQUELL_SANITIZE=thread \
    -DLINDQUELL_WERROR=ON >/dev/null
cmake --build build-tsan -j"$(nproc)" --target lindquell-convert lindquell_office "${fake[@]}" "${real[@]}"
reports=$PWD/build-tsan/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# The office's runtime, Qt and glib are not instrumented: what their own code copies and
# frees through libc (memcpy, free) is theirs to order, by means TSan cannot see. Their
# locks still count, and every access of ours is checked.
export TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 log_path=$reports/report suppressions=$PWD/tests/sanitize/tsan.supp"
# A test that crashes fails at once: QtTest's stack dump through gdb can hang on a process
# under ThreadSanitizer until the test's timeout.
export QTEST_DISABLE_STACK_DUMP=1
cd build-tsan
status=0
# Races show up by chance: each test runs several times, those with real offices two at
# a time, so that they also run under load.
regex=$(IFS='|'; echo "^(${fake[*]})\$")
ctest --output-on-failure --timeout 900 -R "$regex" --repeat until-fail:5 || status=1
regex=$(IFS='|'; echo "^(${real[*]})\$")
ctest --output-on-failure --timeout 900 -R "$regex" --repeat until-fail:3 -j2 || status=1
if [ -n "$(ls -A "$reports")" ]; then
    cat "$reports"/* >&2
    status=1
fi
exit "$status"
