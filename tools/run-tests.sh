#!/usr/bin/env bash
# The CI, in stages, each timed:
#   1. build everything with clang, AddressSanitizer and
#      UndefinedBehaviorSanitizer (benchmarks and the OpenMPI glue included)
#      and run the tests labelled quick;
#   2. the tests labelled slow (the end-to-end comparisons and whole-mesh
#      runs), in the same build;
#   3. with clang and ThreadSanitizer, warnings as errors: the libraries, the
#      programs and the test files of threaded code, those tests run and
#      every library's export check;
#   4. the libraries and programs in Release with g++, warnings as errors.
# usage: tools/run-tests.sh [--quick]   (--quick: stage 1 alone)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: tools/run-tests.sh [--quick]" >&2; exit 2 ;;
esac
jobs=$(nproc)
start=$SECONDS
stage_start=$SECONDS
stage() {  # stage NAME: closes the previous stage's clock and opens NAME's
  if [ -n "${stage_name:-}" ]; then
    echo "== stage '$stage_name' took $((SECONDS - stage_start)) s"
  fi
  stage_name=$1
  stage_start=$SECONDS
  [ -z "$1" ] || echo "== stage '$1' ($(date -u +%H:%M:%S))"
}

stage dependencies
bash tools/install-deps.sh

# Every build precompiles the standard headers of each library (a third of
# the Release build's time). A file that forgets one of those headers still
# builds here; the default build, which has them off, fails on it. Both sanitizer builds use clang, which
# compiles unoptimised code about twice as fast as g++, and keep line tables
# only: all a sanitizer report needs to name files and lines. The ASan build optimises the libraries a
# little (-O1: clang's unoptimised code runs slower than g++'s), and leaves
# the test and benchmark files unoptimised.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

stage "sanitizers: build"
build=${QUORVANE_TEST_BUILD_DIR:-build-asan}
# Benchmarks are built too (not run), so they cannot fall behind the code;
# the OpenMPI glue beside the stub, for the tests under mpirun.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=address -DQUORVANE_BUILD_BENCHMARKS=ON \
  -DQUORVANE_WITH_OPENMPI=ON "${clang[@]}" -DQUORVANE_LIBRARY_PCH=ON -DQUORVANE_TEST_OPTIMISATION=-O0 -DQUORVANE_TEST_BATCHES=ON \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only"
cmake --build "$build" --parallel "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stage "sanitizers: quick tests"
ctest --test-dir "$build" --parallel "$jobs" --output-on-failure --timeout 600 -L quick
# The quick tests run a suite to a process: count the tests, not the processes.
find "$build" -name '*_quick_batches.cmake' -exec head -qn1 {} + |
  awk '{t += $2; b += $5} END {printf "== quick: %d GoogleTest tests in %d batches, and the other quick tests\n", t, b}'
if ((quick)); then
  stage ""
  echo "== quick run took $((SECONDS - start)) s"
  exit 0
fi
stage "sanitizers: slow tests"
ctest --test-dir "$build" --parallel "$jobs" --output-on-failure --timeout 900 -L slow
# Every test is labelled one or the other.
unlabelled=$(ctest --test-dir "$build" -N -LE 'quick|slow' | sed -n 's/^Total Tests: //p')
if [ "$unlabelled" != 0 ]; then
  echo "tests labelled neither quick nor slow: $unlabelled" >&2
  ctest --test-dir "$build" -N -LE 'quick|slow' >&2
  exit 1
fi

# Everything that runs on several threads again under ThreadSanitizer, and
# only that: a library names the test files of its threaded code (THREADED
# in its CMakeLists.txt) and its tests here, one name pattern each. This
# build is also the clang one: libraries and programs build without a
# warning, and export nothing beyond their lists.
tsan_tests=(
  Plp TetraSessionLifecycle TetraWorkerStop HilbertSort Threaded Phase1.TwoSessions Phase3.Threads RegionPieces
  KwFile.ThreadsShareTheTable CreatorTest.ManyThreads SizemapTest.InMemoryMapIsReadFromManyThreads ContextThreads
  SizemapRoadThreads AnisoRoadThreads MeshRoadThreads.Pieces
  PlexuraThreads DrvSizeMaps.TwoThreads DrvM2cSurface.ThreadsAgreeBitForBit Domains.MemoryRunGivesTheSameTriangulation Front.RunsAreReproducible
  PatchEntry.TwoThreadsTakeTheLockInTurn
  SkarvenSession.TwoSessionsOnTwoThreads SkarvenPool SkarvenThreads
  HexaRun.TwoSessionsAtOnce HexQuality.StatisticsAgreeAcrossThreadCounts HexSmoothing HexPipeline.ThreadCountsGiveTheSameMeshBitForBit HexSubdomainWorkers
  HexaMessages.TheCallbackIsNeverEnteredTwiceAtOnce HexaMapping.TablesAgree
  ProgressTest.WorkersReportingAtOnce HybridLayerBuild.HoldsTheSameWithOneAndFourWorkers
  HybridLayerMeshing.HundredTwentyLayersStillTestCollisions HybridCompute.LayersOutOfTheVolumeAreRefusedUnlessTurned
  HybridSmoother.FacesFixTheirVerticesAndThreadCountsAgree
  AdaptThreads
)
stage "threads (clang, ThreadSanitizer): build"
tsan=${QUORVANE_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=thread -DQUORVANE_WERROR=ON \
  "${clang[@]}" -DQUORVANE_LIBRARY_PCH=ON -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
cmake --build "$tsan" --parallel "$jobs"
stage "threads (clang, ThreadSanitizer): tests"
# A pattern that names no test means its file left the library's list.
for pattern in "${tsan_tests[@]}"; do
  n=$(ctest --test-dir "$tsan" -N -R "^$pattern" | sed -n 's/^Total Tests: //p')
  if [ "${n:-0}" = 0 ]; then
    echo "no threaded test matches '$pattern' in the ThreadSanitizer build" >&2
    exit 1
  fi
done
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
tsan_regex="^($(IFS='|'; echo "${tsan_tests[*]}")|exports\.)"
ctest --test-dir "$tsan" --parallel "$jobs" --output-on-failure --timeout 900 -R "$tsan_regex"

# The libraries and programs build without a warning in Release, where g++
# warns about more; tests are left out of this build.
stage "release (g++): build"
release=${QUORVANE_RELEASE_BUILD_DIR:-build-release}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON -DQUORVANE_BUILD_TESTS=OFF \
  -DQUORVANE_LIBRARY_PCH=ON
cmake --build "$release" --parallel "$jobs"
stage ""
echo "== whole run took $((SECONDS - start)) s"
