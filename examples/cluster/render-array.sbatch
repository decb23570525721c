#!/bin/bash
# One segment of a render per task of a Slurm job array; join.sbatch puts
# them together once every task has finished.
#
#   export PROJECT=/shared/spot.json PARTS=/shared/parts SEGMENTS=16
#   array=$(sbatch --parsable --array=0-$((SEGMENTS - 1)) --export=ALL render-array.sbatch)
#   join=$(sbatch --parsable --dependency=afterok:$array --export=ALL,OUTPUT=/shared/spot.wav join.sbatch)
#
# A task that fails leaves the join waiting: resubmit the task alone
# (--array=ID) and point the join at it (docs/cluster.md, "Slurm").
#
# PROJECT, its files and PARTS must be on a file system every node sees.
# Extra options (--block, --resample, --stepped-automation, --start/--end,
# --setting) go in RENDER_OPTIONS and must be the same for every task: the
# join refuses parts rendered with other settings.
#SBATCH --job-name=vorel-segment
#SBATCH --cpus-per-task=1
#SBATCH --output=vorel-segment-%A_%a.log
set -euo pipefail
: "${PROJECT:?the project file}" "${PARTS:?the folder for the parts}" "${SEGMENTS:?how many segments}"
VOREL_RENDER=${VOREL_RENDER:-vorel-render}
k=$((SLURM_ARRAY_TASK_ID + 1))
mkdir -p "$PARTS"
# shellcheck disable=SC2086 # RENDER_OPTIONS is a list of options
exec "$VOREL_RENDER" "$PROJECT" --segment "$k/$SEGMENTS" -o "$PARTS/part-$k.vseg" -q ${RENDER_OPTIONS:-}
