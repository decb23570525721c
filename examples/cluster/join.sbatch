#!/bin/bash
# Joins the parts render-array.sbatch wrote into OUTPUT; it fails (exit 2,
# one line in the log) when a part is missing, twice, or of another render.
# Output options (--format, --dither, --normalize, --true-peak, --type) go in
# JOIN_OPTIONS.
#SBATCH --job-name=vorel-join
#SBATCH --cpus-per-task=1
#SBATCH --output=vorel-join-%j.log
set -euo pipefail
: "${PARTS:?the folder of the parts}" "${SEGMENTS:?how many segments}" "${OUTPUT:?the output file}"
VOREL_RENDER=${VOREL_RENDER:-vorel-render}
parts=()
for k in $(seq 1 "$SEGMENTS"); do
    parts+=("$PARTS/part-$k.vseg")
done
# shellcheck disable=SC2086 # JOIN_OPTIONS is a list of options
"$VOREL_RENDER" --join "${parts[@]}" -o "$OUTPUT" ${JOIN_OPTIONS:-}
rm -f "${parts[@]}"
