#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests; then the
# sanitizer pass: the suite and a short run of the game fuzzer built with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
#
#   ORVANE_SANITIZE_PASS=0   skip the sanitizer pass
#   ORVANE_FUZZ_GAMES=N      games of the short fuzzer run (default 300)
#   ORVANE_FUZZ_SEED=S       its seed (default 1, so that a run is repeatable;
#                            docs/fuzzing.md has the long runs with new seeds)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
export SDL_AUDIODRIVER=dummy

step() { echo "== test.sh: $* ($(date -u +%H:%M:%S))"; }

step "build and suite"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${ORVANE_SANITIZE_PASS:-1}" = 0 ]; then
  step "sanitizer pass skipped (ORVANE_SANITIZE_PASS=0)"
  exit 0
fi

# The sanitizer build: its own folder, configured once and rebuilt
# incrementally; no benchmarks. -fno-sanitize-recover=all makes any report
# end the process with a failure.
step "sanitizer build (ASan, UBSan)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
      -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$jobs"
export UBSAN_OPTIONS="print_stacktrace=1"

step "suite under the sanitizers"
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

seed="${ORVANE_FUZZ_SEED:-1}"
step "game fuzzer: ${ORVANE_FUZZ_GAMES:-300} games, seed $seed"
# Leaks are the suite's business (its suppressions); the fuzzer looks for
# memory errors, undefined behaviour, crashes and hangs.
ASAN_OPTIONS="detect_leaks=0" build-sanitize/fuzz/orvane-gamefuzz --games "${ORVANE_FUZZ_GAMES:-300}" \
  --jobs "$jobs" --seed "$seed" --out build-sanitize/gamefuzz \
  --engine build-sanitize/orvane --demo build-sanitize/demo

# ThreadSanitizer for the sound thread: runs once the sound tests exist and
# the top CMakeLists offers ORVANE_SANITIZE_THREAD (the sound issue adds both).
if compgen -G "tests/sound/*.cpp" >/dev/null && grep -q ORVANE_SANITIZE_THREAD CMakeLists.txt; then
  step "ThreadSanitizer build and sound tests"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE_THREAD=ON \
        -DORVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j"$jobs" --target orvane_tests_sound
  TSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
    build-tsan/tests/orvane_tests_sound --gtest_filter='-*Xvfb*'
else
  step "ThreadSanitizer step skipped: no sound-thread tests yet"
fi
step "all passed"
