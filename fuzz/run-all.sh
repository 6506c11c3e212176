#!/usr/bin/env bash
# Runs the fuzz targets of a libFuzzer build (make fuzz) for the same time, all at once. Each target starts
# from its seed corpus (fuzz/corpus/<target>/, or the seeds the build makes in
# BUILD/tests/fixtures/media/seeds/<target>/, copied into BUILD/corpus/<target>/, where the corpus grows;
# the tree's seeds stay as they are) and its dictionary (fuzz/dict/<target>.dict) when it has one. Findings
# go to BUILD/artifacts/<target>/, the output to BUILD/logs/<target>.log. Exits 1 when a target found
# something.
#
# usage: fuzz/run-all.sh [BUILD [SECONDS [TARGET...]]]   (defaults: build-fuzz, 60, every target)
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
shift 2 2>/dev/null || shift $#
src=$(cd "$(dirname "$0")/.." && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/*_fuzz; do
    [ -x "$t" ] && targets+=("$(basename "$t")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build (build them with: make fuzz)" >&2
  exit 2
fi

mkdir -p "$build/logs"
for name in "${targets[@]}"; do
  mkdir -p "$build/artifacts/$name" "$build/corpus/$name"
  if [ -d "$src/fuzz/corpus/$name" ]; then
    cp -n "$src/fuzz/corpus/$name"/* "$build/corpus/$name/" 2>/dev/null || true
  fi
  # Seeds the build makes from its media fixtures.
  if [ -d "$build/tests/fixtures/media/seeds/$name" ]; then
    cp -n "$build/tests/fixtures/media/seeds/$name"/* "$build/corpus/$name/" 2>/dev/null || true
  fi
  extra=()
  [ -f "$src/fuzz/dict/$name.dict" ] && extra+=("-dict=$src/fuzz/dict/$name.dict")
  rm -f "$build/logs/$name.status"
  # Each target writes its own exit status: the shell may have forgotten a child's by the time it is asked
  # (its pid taken again by a later child), and a lost status must not read as a finding.
  (
    ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
      "$build/$name" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$name/" "${extra[@]}" "$build/corpus/$name" \
        > "$build/logs/$name.log" 2>&1
    echo $? > "$build/logs/$name.status"
  ) &
done
echo "fuzzing ${#targets[@]} targets for $seconds s each (logs in $build/logs/)"

failed=0
printf '%-30s %-8s %10s %10s %12s\n' target result coverage features executions
wait
for name in "${targets[@]}"; do
  status=$(cat "$build/logs/$name.status" 2>/dev/null || echo missing)
  if [ "$status" = 0 ]; then result=clean; else result=FOUND; failed=1; fi
  log="$build/logs/$name.log"
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  printf '%-30s %-8s %10s %10s %12s\n' "$name" "$result" "${cov:--}" "${ft:--}" "${runs:--}"
done
if [ $failed -ne 0 ]; then
  echo "findings are in $build/artifacts/<target>/; replay one with: $build/<target> <file>" >&2
fi
exit $failed
