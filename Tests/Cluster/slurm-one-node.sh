#!/usr/bin/env bash
# The cluster example on a real scheduler: a one-node Slurm cluster (munged,
# slurmctld, slurmd) started for the test in private PID, mount and network
# namespaces, so that it shares no port with anything on the machine and no
# daemon can outlive the test; examples/cluster's job array and its join,
# submitted as the example does, and again with one task failing and then
# resubmitted as docs/cluster.md says; each joined file against one unsplit
# render, byte for byte.
#
#   Tests/Cluster/slurm-one-node.sh VOREL_RENDER [PROJECT [SEGMENTS]]
#
# Exit 0 when the bytes match or when Slurm cannot run here (one line
# starting "slurm-one-node: SKIPPED:" says why), 1 when they do not match or
# a job fails. VOREL_CLUSTER_TIMEOUT (120) bounds the wait for the jobs in
# seconds.
set -euo pipefail

name=slurm-one-node
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

skip() {
    echo "$name: SKIPPED: $*"
    exit 0
}
fail() {
    echo "$name: FAILED: $*" >&2
    exit 1
}

# Inside the namespaces (the script calls itself there).
if [ "${1:-}" = --inside ]; then
    shift
    work=$1 render=$2 project=$3 segments=$4
    timeout=${VOREL_CLUSTER_TIMEOUT:-120}
    munge_dir=$work/munge slurm_dir=$work/slurm
    pids=()
    daemons=()
    job_ids=()

    # Jobs first, so that no step is left to its daemon's stop; then the
    # daemons in the reverse order of their start. Whatever still runs ends
    # with this process, the namespace's first.
    stop_cluster() {
        local i pid
        if [ ${#job_ids[@]} -gt 0 ]; then
            scancel "${job_ids[@]}" 2>/dev/null || true
        fi
        for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
            pid=${pids[i]}
            kill "$pid" 2>/dev/null || continue
            for _ in $(seq 50); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -KILL "$pid" 2>/dev/null || true
        done
    }
    trap stop_cluster EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    # None of the caller's options for the example's scripts or for Slurm's
    # commands (a test started inside a Slurm job has plenty).
    unset RENDER_OPTIONS JOIN_OPTIONS
    for variable in $(compgen -e); do
        case $variable in SLURM_* | SBATCH_* | SQUEUE_* | SINFO_* | SCONTROL_*) unset "$variable" ;; esac
    done

    # Prints the last lines of each daemon's log (for a skip or a failure):
    # in the foreground (-D) the daemons log to their standard error too,
    # including what comes before they open their log files.
    show_logs() {
        for log in "$munge_dir/munged.log" "$slurm_dir"/*.out "$work"/vorel-*.log; do
            [ -s "$log" ] || continue
            echo "--- ${log#"$work"/}" >&2
            tail -n 15 "$log" >&2
        done
    }
    # Skips when a daemon would not come up: Slurm cannot run here. Once it
    # runs, what goes wrong is the example's, or the test's, fault.
    daemon_failed() {
        show_logs
        skip "$1"
    }
    cluster_failed() {
        show_logs
        fail "$1"
    }

    # A second loopback address: the C library answers the daemons' address
    # look-ups (AI_ADDRCONFIG) only where some address other than 127.0.0.1
    # is up.
    { ip link set lo up && ip addr add 127.0.0.2/8 dev lo; } ||
        skip "cannot set up the loopback of a private network namespace"

    mkdir -p "$munge_dir" "$slurm_dir/state" "$slurm_dir/spool" "$work/parts"
    # munged wants its socket's folders searchable by all and its key private.
    chmod 0711 "$work" "$munge_dir"
    mungekey --create --keyfile="$munge_dir/munge.key" || skip "mungekey could not make a key"
    chmod 0600 "$munge_dir/munge.key"
    setsid munged --foreground --force --socket="$munge_dir/munge.socket" --key-file="$munge_dir/munge.key" \
        --pid-file="$munge_dir/munged.pid" --seed-file="$munge_dir/munged.seed" \
        >"$munge_dir/munged.log" 2>&1 &
    pids+=($!) daemons+=(munged)
    for _ in $(seq 100); do
        [ -S "$munge_dir/munge.socket" ] && break
        sleep 0.1
    done
    munge --socket="$munge_dir/munge.socket" -n </dev/null |
        unmunge --socket="$munge_dir/munge.socket" >/dev/null 2>&1 ||
        daemon_failed "munged did not start or does not answer (its log is above)"

    # The node is this machine under its short name (whatever the machine),
    # reached on the namespace's own loopback. Its CPUs are the machine's;
    # its memory is declared small, and config_overrides keeps Slurm from
    # holding either against what it measures. No cgroup plugin: a container
    # may not let us use them, and the test needs none. The scheduler starts
    # jobs as soon as it may (a join that waits for its array: 1 s, not 3).
    node=$(hostname -s 2>/dev/null || true)
    node=${node:-localhost}
    cpus=$(nproc)
    cat >"$slurm_dir/slurm.conf" <<EOF
ClusterName=vorel-test
SlurmctldHost=$node(127.0.0.1)
SlurmUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_dir/munge.socket
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/slurmctld.log
SlurmdLogFile=$slurm_dir/slurmd.log
PlugStackConfig=$slurm_dir/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MinJobAge=600
MailProg=/bin/true
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1024 State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
    : >"$slurm_dir/plugstack.conf"
    export SLURM_CONF=$slurm_dir/slurm.conf

    setsid slurmctld -D -c -f "$SLURM_CONF" >"$slurm_dir/slurmctld.out" 2>&1 &
    pids+=($!) daemons+=(slurmctld)
    setsid slurmd -D -f "$SLURM_CONF" -N "$node" >"$slurm_dir/slurmd.out" 2>&1 &
    pids+=($!) daemons+=(slurmd)
    deadline=$((SECONDS + 30))
    until state=$(sinfo -h -n "$node" -o %T 2>/dev/null) && [ "$state" = idle ]; do
        for i in "${!pids[@]}"; do
            kill -0 "${pids[i]}" 2>/dev/null ||
                daemon_failed "${daemons[i]} exited as it started (its log is above)"
        done
        ((SECONDS < deadline)) ||
            daemon_failed "the node did not become idle in 30 s (state: ${state:-none}; logs above)"
        sleep 0.1
    done

    # sbatch with the given options; the job's id goes to $job.
    submit() {
        job=$(sbatch --parsable "$@") || cluster_failed "sbatch refused ${*: -1}"
        job_ids+=("$job")
    }
    # Waits while any of the jobs (ids with commas between) is queued;
    # returns 1 as soon as JOIN waits for a dependency that cannot be met.
    await() {
        local join=$1 ids=$2
        while [ -n "$(squeue -h -j "$ids" -o %i 2>/dev/null)" ]; do
            [ "$(squeue -h -j "$join" -o %r 2>/dev/null)" != DependencyNeverSatisfied ] || return 1
            if ((SECONDS - start > timeout)); then
                squeue -j "$ids" >&2 || true
                cluster_failed "the jobs did not finish in $timeout s"
            fi
            sleep 0.2
        done
    }
    # How many of the jobs' tasks ended in which state, as "5 COMPLETED 0:0".
    states() {
        local id
        for id in "$@"; do
            scontrol -o show job "$id" 2>&1
        done | sed -n 's/.* JobState=\([A-Z_]*\) .* ExitCode=\([0-9:]*\) .*/\1 \2/p' |
            sort | uniq -c | xargs || true
    }

    # The example as its README submits it, from the folder its logs go to.
    cd "$work"
    examples=$source_dir/examples/cluster
    export PROJECT=$project PARTS=$work/parts SEGMENTS=$segments VOREL_RENDER=$render
    start=$SECONDS
    submit --array=0-$((SEGMENTS - 1)) --export=ALL "$examples/render-array.sbatch"
    array=$job
    submit --dependency=afterok:"$array" --export=ALL,OUTPUT="$work/joined.wav" "$examples/join.sbatch"
    join=$job

    # The reference, unsplit, renders while the jobs run.
    "$render" "$project" -o "$work/whole.wav" -q --jobs 1 || fail "the reference render failed"

    await "$join" "$array,$join" || true
    elapsed=$((SECONDS - start))
    # Every task and the join completed with exit 0.
    states=$(states "$array" "$join")
    if [ "$states" != "$((segments + 1)) COMPLETED 0:0" ]; then
        scontrol show job "$array" >&2 || true
        scontrol show job "$join" >&2 || true
        cluster_failed "not every job completed (JobState ExitCode: $states)"
    fi
    cmp "$work/whole.wav" "$work/joined.wav" || fail "the joined file differs from the whole render"
    echo "$name: $segments segments joined byte for byte to the whole render ($elapsed s from submission)"

    # A task that fails (a folder where its part goes) leaves the join
    # waiting for good; the task resubmitted alone, and the join pointed at
    # it and at the end of the rest of the array, as docs/cluster.md says.
    export PARTS=$work/parts-again
    task=$((SEGMENTS / 2))
    mkdir -p "$PARTS/part-$((task + 1)).vseg"
    start=$SECONDS
    submit --array=0-$((SEGMENTS - 1)) --export=ALL "$examples/render-array.sbatch"
    array=$job
    submit --dependency=afterok:"$array" --export=ALL,OUTPUT="$work/again.wav" "$examples/join.sbatch"
    join=$job
    if await "$join" "$array,$join"; then
        cluster_failed "the join did not wait for the failed task (JobState ExitCode: $(states "$join"))"
    fi
    rmdir "$PARTS/part-$((task + 1)).vseg"
    submit --array="$task" --export=ALL "$examples/render-array.sbatch"
    again=$job
    scontrol update JobId="$join" Dependency=afterany:"$array",afterok:"$again" ||
        cluster_failed "scontrol would not point the join at the resubmitted task"
    await "$join" "$array,$again,$join" || true
    elapsed=$((SECONDS - start))
    states=$(states "$array" "$again" "$join")
    if [ "$states" != "$((segments + 1)) COMPLETED 0:0 1 FAILED 2:0" ]; then
        scontrol show job "$join" >&2 || true
        cluster_failed "the resubmitted task and the join did not complete (JobState ExitCode: $states)"
    fi
    cmp "$work/whole.wav" "$work/again.wav" ||
        fail "the join after a resubmitted task differs from the whole render"
    echo "$name: task $task failed, ran again alone, and the join that waited matched byte for byte" \
        "($elapsed s from submission)"
    echo "$name: 2 passed, 0 failed"
    exit 0
fi

render=${1:?usage: $0 VOREL_RENDER [PROJECT [SEGMENTS]]}
project=${2:-$source_dir/examples/projects/radio-spot.json}
segments=${3:-4}
render=$(cd "$(dirname "$render")" && pwd)/$(basename "$render")
project=$(cd "$(dirname "$project")" && pwd)/$(basename "$project")
[ -x "$render" ] || fail "no vorel-render at $render"

missing=()
for program in munged mungekey munge unmunge slurmctld slurmd sbatch squeue sinfo scontrol scancel \
    unshare ip ps; do
    command -v "$program" >/dev/null || missing+=("$program")
done
[ ${#missing[@]} -eq 0 ] || skip "not installed: ${missing[*]} (make deps-cluster installs them)"
[ "$(id -u)" = 0 ] || skip "needs root: slurmd starts each job as its user, and the namespaces need it"
unshare --pid --fork --mount-proc --net true 2>/dev/null ||
    skip "cannot make private PID, mount and network namespaces here (unshare refused)"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorel-slurm.XXXXXX")
inner=
# The namespace ends with its first process, the script's inner half. When
# the test is interrupted, that half stops the cluster on a TERM, which goes
# to it straight (unshare holds TERM and INT back while it waits) or, should
# it not be found, from unshare as that dies (--kill-child).
cleanup() {
    local first
    if [ -n "$inner" ]; then
        first=$(ps -o pid= --ppid "$inner" 2>/dev/null || true)
        if [ -n "$first" ]; then
            kill -TERM $first 2>/dev/null || true
        else
            kill -KILL "$inner" 2>/dev/null || true
        fi
        wait "$inner" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
unshare --pid --fork --kill-child=TERM --mount-proc --net \
    "$0" --inside "$work" "$render" "$project" "$segments" </dev/null &
inner=$!
status=0
wait "$inner" || status=$?
inner=
exit "$status"
