#!/usr/bin/env bash
# Installs the dependencies, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, runs the threaded tests
# again under ThreadSanitizer, then builds the libraries and programs in
# Release with g++ and with clang, where a warning is an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${QUORVANE_TEST_BUILD_DIR:-build-asan}
# Benchmarks are built too (not run), so they cannot fall behind the code;
# the OpenMPI glue beside the stub, for the tests under mpirun.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=address -DQUORVANE_BUILD_BENCHMARKS=ON \
  -DQUORVANE_WITH_OPENMPI=ON
cmake --build "$build" --parallel "$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --parallel "$(nproc)" --output-on-failure --timeout 600

# Everything that runs on several threads again under ThreadSanitizer, and
# only that, to keep the run short: one test target and one name pattern a
# line, so each library adds its own without touching the others.
tsan_targets=(
  plp_tests      # the thread runtime, the Hilbert sort, the threaded optimiser
  core_tests     # the open-file table, size maps read at once, contexts shared by threads
  tetra_tests    # session lifecycle, kernel stops on workers, phase 1 and the size-map road in two sessions, optimisation pieces
  plexura_tests  # surface mesher sessions and size maps on several threads
  tavrel_tests   # patch runs of the cleaner's patch mesher taken in turn under its lock
  skarven_tests  # parallel tetra sessions on two threads, its worker pool, two runs at once
  hexa_tests     # two hexa sessions at once, statistics, smoothing and mapping on the worker pool
  hybrid_tests   # progress sent from several workers at once, the layer conflict pass and the smoother on the pool, whole runs
  adapt_tests    # adaptation sessions on two threads taking the surface step in turn
)
tsan_tests=(
  Plp TetraSessionLifecycle TetraWorkerStop HilbertSort Threaded Phase1.TwoSessions
  KwFile.ThreadsShareTheTable CreatorTest.ManyThreads SizemapTest.InMemoryMapIsReadFromManyThreads ContextThreads
  SizemapRoadThreads AnisoRoadThreads MeshRoadThreads.Pieces
  PlexuraThreads DrvSizeMaps.TwoThreads DrvM2cSurface.ThreadsAgreeBitForBit Domains.MemoryRunGivesTheSameTriangulation Front.RunsAreReproducible
  PatchEntry.TwoThreadsTakeTheLockInTurn
  SkarvenSession.TwoSessionsOnTwoThreads SkarvenPool SkarvenThreads
  HexaRun.TwoSessionsAtOnce HexQuality.StatisticsAgreeAcrossThreadCounts HexSmoothing HexPipeline.ThreadCountsGiveTheSameMeshBitForBit
  HexaMessages.TheCallbackIsNeverEnteredTwiceAtOnce HexaMapping.TablesAgree
  ProgressTest.WorkersReportingAtOnce HybridLayerBuild.HoldsTheSameWithOneAndFourWorkers
  HybridLayerMeshing.HundredTwentyLayersStillTestCollisions HybridCompute.LayersOutOfTheVolumeAreRefusedUnlessTurned
  HybridSmoother.FacesFixTheirVerticesAndThreadCountsAgree
  AdaptThreads
)
tsan=${QUORVANE_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=thread
cmake --build "$tsan" --parallel "$(nproc)" --target "${tsan_targets[@]}"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
tsan_regex="^($(IFS='|'; echo "${tsan_tests[*]}"))"
ctest --test-dir "$tsan" --parallel "$(nproc)" --output-on-failure --timeout 600 -R "$tsan_regex"

# The libraries and programs build without a warning in Release (where g++
# warns about more) and with clang; tests are left out of these builds.
release=${QUORVANE_RELEASE_BUILD_DIR:-build-release}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON -DQUORVANE_BUILD_TESTS=OFF
cmake --build "$release" --parallel "$(nproc)"
clang=${QUORVANE_CLANG_BUILD_DIR:-build-clang}
cmake -S . -B "$clang" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=ON -DQUORVANE_BUILD_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$clang" --parallel "$(nproc)"
