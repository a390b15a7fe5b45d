# A one-node SLURM cluster for the workflow test, all of it under one
# directory: munged on its own socket and key, slurmctld and slurmd on free
# ports, a slurm.conf found through SLURM_CONF (nothing in /etc is read or
# written), addresses on the loopback so no name lookup is needed. slurmd
# runs jobs as their users, so this needs root. Source this file, then:
#   slurm_cluster_start DIR    # exports SLURM_CONF; fails when the node does not come up
#   slurm_cluster_stop DIR     # stops the three daemons this directory started

_slurm_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])'
}

_slurm_stop_pid() {  # pidfile
  [ -s "$1" ] || return 0
  local pid
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

slurm_cluster_stop() {
  local dir=$1
  # Jobs first: slurmd leaves running jobs behind when it stops.
  if [ -s "$dir/run/slurmctld.pid" ] && [ -n "$(SLURM_CONF=$dir/slurm.conf squeue -h -o %i 2>/dev/null)" ]; then
    SLURM_CONF=$dir/slurm.conf scancel --full --signal=KILL --state=RUNNING "--user=$(id -un)" 2>/dev/null || true
    SLURM_CONF=$dir/slurm.conf scancel "--user=$(id -un)" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(SLURM_CONF=$dir/slurm.conf squeue -h -o %i 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  _slurm_stop_pid "$dir/run/slurmd.pid"
  _slurm_stop_pid "$dir/run/slurmctld.pid"
  _slurm_stop_pid "$dir/run/munged.pid"
}

slurm_cluster_start() {
  local dir=$1
  mkdir -p "$dir"/{munge,run,log,state,spool}
  chmod 711 "$dir" "$dir/munge"
  local node cpus mem
  node=$(hostname -s)
  cpus=$(nproc)
  # Half the memory: the node line may claim less than the machine has.
  mem=$(awk '/^MemTotal:/ { print int($2 / 2048) }' /proc/meminfo)

  dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
  chmod 600 "$dir/munge/munge.key"
  /usr/sbin/munged --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/run/munged.pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/seed" \
    || { cat "$dir/log/munged.log" >&2; return 1; }

  cat >"$dir/slurm.conf" <<EOF
ClusterName=quoreltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$(_slurm_free_port)
SlurmdPort=$(_slurm_free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=3600
KillWait=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$node CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF="$dir/slurm.conf"
  /usr/sbin/slurmctld -i || { cat "$dir/log/slurmctld.log" >&2; return 1; }
  /usr/sbin/slurmd || { cat "$dir/log/slurmd.log" >&2; return 1; }
  for _ in $(seq 100); do
    if sinfo -h -N -o %t 2>/dev/null | grep -Eq '^(idle|mix|alloc)'; then return 0; fi
    sleep 0.2
  done
  echo "slurm_cluster_start: the node did not come up" >&2
  sinfo -N -l >&2 || true
  tail -20 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" >&2 || true
  return 1
}
