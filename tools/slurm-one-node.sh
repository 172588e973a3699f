#!/usr/bin/env bash
# Starts a one-node Slurm (munge, slurmctld, slurmd from Debian's packages)
# on this machine for a test of docs/bootstrap.sbatch, and stops it:
#   tools/slurm-one-node.sh start STATE_DIR   (prints the seconds it took)
#   tools/slurm-one-node.sh stop STATE_DIR
# Run as root. The configuration, the spool and the logs stay in STATE_DIR;
# SLURM_CONF must point at STATE_DIR/slurm.conf for sbatch and squeue.
set -euo pipefail
cmd=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
host=$(hostname -s)
if [ "$cmd" = stop ]; then
  for p in slurmd slurmctld munged; do
    [ -f "$state/$p.pid" ] && kill "$(cat "$state/$p.pid")" 2>/dev/null || true
  done
  exit 0
fi
start=$(date +%s)
mkdir -p "$state/spool" "$state/d" "$state/munge"
cpus=$(nproc)
mem=$(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1024 / 2))
cat >"$state/slurm.conf" <<CONF
ClusterName=movra
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$state/spool
SlurmdSpoolDir=$state/d
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
NodeName=$host CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=all Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$state/slurm.conf
[ -s /etc/munge/munge.key ] || mungekey --create >/dev/null
mkdir -p /run/munge
# A munged already serving the socket is used as it is.
if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
  munged --force --pid-file="$state/munged.pid" --socket=/run/munge/munge.socket.2 \
    --log-file="$state/munge/munged.log" --seed-file="$state/munge/seed"
fi
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
# Ready when the node is idle.
for _ in $(seq 1 60); do
  if sinfo -h -o %t 2>/dev/null | grep -q idle; then
    echo "slurm ready in $(($(date +%s) - start)) s"
    exit 0
  fi
  sleep 1
done
echo "slurm not ready after 60 s" >&2
exit 1
