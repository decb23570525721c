#!/usr/bin/env bash
# Runs every harness built in BUILD for SECONDS each: first the regression
# inputs kept in Tests/Fuzz/corpus/<name> (each must pass), then new inputs
# from them, grown in BUILD/work/<name>. A finding is written to
# BUILD/artifacts/ and makes the run fail.
#   Tests/Fuzz/run-fuzzers.sh BUILD SECONDS [NAME...]
set -uo pipefail
build=$1
seconds=$2
shift 2
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  names=(audio_buffer resampler time_scaler graph project_loader audio_file)
fi
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
# Leaks inside the libraries the harnesses drive are theirs, listed with why.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p "$build/artifacts"
status=0
for name in "${names[@]}"; do
  program="$build/Tests/Fuzz/fuzz_$name"
  work="$build/work/$name"
  mkdir -p "$work"
  started=$(date +%s)
  # Sound files need room for their headers (an Ogg Vorbis setup alone is
  # kilobytes); projects grow deep and wide.
  case $name in
    audio_file) max_len=16384 ;;
    project_loader) max_len=131072 ;;
    *) max_len=4096 ;;
  esac
  "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=$max_len \
    -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
    "$work" "$corpus/$name" > "$build/work/$name.log" 2>&1
  result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/work/$name.log")
  echo "fuzz_$name: $(( $(date +%s) - started )) s, ${runs:-?} runs, $([ $result -eq 0 ] && echo 'nothing found' || echo "FOUND (exit $result), see $build/work/$name.log")"
  if [ $result -ne 0 ]; then
    grep -E "ERROR|SUMMARY|runtime error|Hz" "$build/work/$name.log" | head -5
    status=1
  fi
done
exit $status
