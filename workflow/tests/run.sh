#!/usr/bin/env bash
# End-to-end tests of the cluster workflow: the merged tables and JSON must
# be the bytes of one quorel-batch run over the same targets, locally
# (directory, list file, glob; a shard killed and the run resumed; bad
# settings refused) and through a one-node SLURM cluster started here (a
# shard killed on its first attempt and retried).
#   bash workflow/tests/run.sh [QUOREL_BATCH]   (default build/bin/quorel-batch)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
qb=$(realpath "${1:-$repo/build/bin/quorel-batch}")
[ -x "$qb" ] || { echo "run.sh: no quorel-batch at $qb (build first)" >&2; exit 1; }
snakefile=$repo/workflow/Snakefile

tmp=$(mktemp -d)
chmod 711 "$tmp"  # munged wants every directory above its socket searchable
# shellcheck source=workflow/tests/slurm_cluster.sh
source "$here/slurm_cluster.sh"
cleanup() {
  slurm_cluster_stop "$tmp/cluster" || true
  rm -rf "$tmp"
}
trap cleanup EXIT
export USER=${USER:-$(id -un)}
cd "$tmp"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Relative paths throughout: the rows' target text is then the path as given.
cp "$repo/examples/reference.pdb" "$repo/examples/target.pdb" .
/usr/bin/python3 "$here/make_mutants.py" targets 36

run_one() {  # NAME ARGS...: one quorel-batch run into expect/NAME.*; status 0 or 1
  local name=$1
  shift
  mkdir -p expect
  local rc=0
  "$qb" --tsv "expect/$name.summary.tsv" --residues "expect/$name.residues.tsv" \
    --json "expect/$name.results.json" --jsonl "expect/$name.results.jsonl" "$@" 2>/dev/null || rc=$?
  [ "$rc" -le 1 ] || { echo "run.sh: the single quorel-batch run $name ended with $rc" >&2; exit 1; }
}

same() {  # CASE OUTDIR EXPECTED_NAME
  local f
  for f in summary.tsv residues.tsv results.json; do
    if [ ! -f "$2/$f" ]; then
      fail "$1: no $2/$f"
    elif ! cmp -s "$2/$f" "expect/$3.$f"; then
      fail "$1: $2/$f differs from one quorel-batch run"
      diff <(cut -f1-3 "$2/$f" | head -50) <(cut -f1-3 "expect/$3.$f" | head -50) | head -10 >&2 || true
    fi
  done
}

workflow() {  # LOG ARGS...: snakemake with the workflow; its status
  local log=$1
  shift
  local rc=0
  snakemake -s "$snakefile" "$@" >"$log" 2>&1 || rc=$?
  return "$rc"
}

# A stand-in for quorel-batch that records its shard and, on the first call
# for shard $1, writes half a table under the names it was given and dies by
# SIGKILL; inside a SLURM job it kills every process of the job with it
# (the job's own snakemake included), as a lost node would, so the retry has
# to come from the submitting snakemake.
make_flaky() {  # SHARD WRAPPER
  cat >"$2" <<EOF
#!/usr/bin/env bash
[ "\$*" = --version ] && exec "$qb" --version  # the workflow's check at its start
for a in "\$@"; do
  case \$a in *.summary.tsv.part) shard=\${a##*/}; shard=\${shard%%.*} ;; esac
done
echo "\$shard" >>"$2.calls"
if [ "\$shard" = "$1" ] && mkdir "$2.killed" 2>/dev/null; then
  for a in "\$@"; do
    case \$a in *.part) printf 'target\tmodel\n{"reference":' >"\$a" ;; esac
  done
  pids=()
  if [ -n "\${SLURM_JOB_ID:-}" ]; then
    # Every process of the job (the job's own snakemake and srun included).
    pids=(\$(scontrol listpids "\$SLURM_JOB_ID" | awk -v self=\$\$ 'NR > 1 && \$1 != self { print \$1 }'))
  fi
  kill -9 "\${pids[@]}" \$\$  # itself last, or the kill ends with it
fi
exec "$qb" "\$@"
EOF
  chmod +x "$2"
}

options="--window 12 --fit heavy"
common=(reference=reference.pdb "options=$options" "quorel_batch=$qb")
# shellcheck disable=SC2086
run_one dir $options reference.pdb targets

# --- local: a directory in 6 shards (one of them with a failed row), also as JSON Lines ---
if workflow local-dir.log --cores 2 --config "${common[@]}" targets=targets shard_size=7 threads=2 outdir=out-dir \
  "outputs=residues json jsonl"; then
  same "local directory" out-dir dir
  cmp -s out-dir/results.jsonl expect/dir.results.jsonl || fail "local directory: results.jsonl differs from one run"
  [ "$(ls out-dir/shards/*.json | wc -l)" -eq 6 ] || fail "local directory: not 6 shards"
else
  fail "local directory: snakemake failed (local-dir.log)"; tail -20 local-dir.log >&2
fi

# --- local: a list file (blank line, CR LF, a missing file) and a glob ---
printf 'target.pdb\n\nreference.pdb\r\nmissing.pdb\ntargets/dir/m00000.pdb\ntargets/broken.pdb\ntarget.pdb\n' >list.txt
# shellcheck disable=SC2086
run_one list $options reference.pdb - <list.txt
# One word that starts with a dash, as options, must reach the shards whole.
run_one glob --window=12 reference.pdb targets/Dir targets/dir targets/dir-x targets/dir.x
if workflow local-list.log --cores 2 --config "${common[@]}" targets=list.txt shard_size=2 threads=1 \
  outdir=out-list report=true; then
  same "local list file" out-list list
  if "$qb" --help 2>&1 | grep -q -- --report-from; then
    [ -s out-list/report.html ] || fail "report: no out-list/report.html"
  else
    grep -q "no --report-from" local-list.log || fail "report: no warning that the report is skipped"
    [ ! -e out-list/report.html ] || fail "report: a report.html without --report-from"
  fi
else
  fail "local list file: snakemake failed (local-list.log)"; tail -20 local-list.log >&2
fi
if workflow local-glob.log --cores 2 --config "${common[@]}" 'targets=targets/[Dd]ir*' shard_size=5 threads=1 \
  outdir=out-glob options=--window=12; then
  same "local glob" out-glob glob
else
  fail "local glob: snakemake failed (local-glob.log)"; tail -20 local-glob.log >&2
fi

# --- local: moved files, with name clashes spread across shards ---
# Base names from a list clash: a later copy of a file loses its name to the
# first, and so does a good file to a broken one before it (a failed row
# keeps its name). One run into the same -o path is the reference: the
# rows that lose say so with that path.
mkdir -p copies/a copies/b
cp target.pdb copies/a/broken.pdb
cp targets/dir/m00000.pdb copies/a/
cp targets/Dir/m00001.pdb copies/b/
{
  find targets/dir targets/Dir -maxdepth 1 -name 'm*.pdb' | LC_ALL=C sort | head -6
  printf '%s\n' targets/broken.pdb copies/a/m00000.pdb target.pdb copies/a/broken.pdb copies/b/m00001.pdb \
    target.pdb targets/dir/sub/m00004.pdb
} >moved-list.txt
# shellcheck disable=SC2086
run_one moved $options -o out-moved/moved reference.pdb - <moved-list.txt
mv out-moved/moved expect/moved
rmdir out-moved
if workflow local-moved.log --cores 2 --config "${common[@]}" targets=moved-list.txt shard_size=3 threads=1 \
  outdir=out-moved moved=true; then
  same "moved files" out-moved moved
  grep -q "already claimed by targets/broken.pdb" out-moved/summary.tsv ||
    fail "moved files: no row lost its name to a failed row"
  [ "$(find out-moved/moved -type f | wc -l)" -eq 8 ] || fail "moved files: not 8 files"
  diff -r expect/moved out-moved/moved >/dev/null || fail "moved files: not the files of one quorel-batch run"
else
  fail "moved files: snakemake failed (local-moved.log)"; tail -20 local-moved.log >&2
fi
# The summary alone: no residues or JSON, in the shards or merged.
if workflow local-summary.log --cores 2 --config "${common[@]}" targets=targets shard_size=7 threads=1 \
  outdir=out-summary outputs=; then
  cmp -s out-summary/summary.tsv expect/dir.summary.tsv || fail "summary alone: differs from one run"
  [ -z "$(find out-summary -name '*.json' -o -name '*residues*')" ] || fail "summary alone: other outputs written"
else
  fail "summary alone: snakemake failed (local-summary.log)"; tail -20 local-summary.log >&2
fi

# --- local: settings the workflow refuses, before any job (also on a dry run) ---
# A quorel-batch that cannot answer --version, recording how it was called.
mkdir -p nest/moved
cp target.pdb nest/moved/t.pdb
printf '#!/bin/sh\necho "$*" >>broken-batch.calls\necho "broken install" >&2\nexit 1\n' >broken-batch
chmod +x broken-batch
while IFS='|' read -r setting message; do
  runs=("")
  case $setting in quorel_batch=*) runs=("" -n) ;; esac
  IFS=';' read -ra settings <<<"$setting"
  for dry in "${runs[@]}"; do
    if workflow bad.log --cores 1 ${dry:+"$dry"} --config "${common[@]}" targets=targets outdir=out-bad "${settings[@]}"; then
      fail "setting '$setting' was accepted ${dry:+(dry run)}"
    elif ! grep -qF -- "$message" bad.log; then
      fail "setting '$setting': no message '$message' ${dry:+(dry run)}"; tail -5 bad.log >&2
    fi
    [ ! -e out-bad ] || fail "setting '$setting' left out-bad"
  done
done <<'EOF'
options=--tsv x.tsv|--tsv is set by the workflow
options=-qj3|-qj3 is set by the workflow
options=--out=moved|--out=moved writes the moved files, which the workflow names across all shards (set moved: true
moved=true;options=--models all|moved: not with --models all
moved=true;targets=nest;outdir=nest|moved: nest/moved/t.pdb lies below nest/moved
outputs=residues,xml|config outputs: 'xml' is not one of
report=true;outputs=residues|config report: drawn from results.json
options=--html=rep.html --plots=plots|--html=rep.html writes the report, which the workflow draws once
options=--plots plots|set report: true
options=-q0|-q0 reads a NUL-separated list
quorel_batch=./no-such-batch|config quorel_batch: ./no-such-batch: not found
quorel_batch=./broken-batch|config quorel_batch: './broken-batch --version' ended with status 1: broken install
options=--window 12 extra.pdb|'extra.pdb' is not an option
targets=nowhere|nowhere is neither a directory
targets=targets/*.cif|matches nothing
shard_size=0|config shard_size
reference=-|config reference: must be
EOF
[ "$(sort -u broken-batch.calls)" = --version ] || fail "broken quorel_batch: called for more than --version"
QUOREL_BATCH="$qb" /usr/bin/python3 "$here/test_targets.py" 2>test_targets.log || { fail "test_targets.py"; cat test_targets.log >&2; }

# --- local: the workflow and the outdir under names with a space and shell metacharacters ---
# Unquoted, the substitutions would run while the shell expands the words
# of the first command, before anything could fail.
odd='wf dir $(touch pwned) `touch pwned2`;x'
mkdir "$odd"
cp -r "$repo/workflow/Snakefile" "$repo/workflow/config.yaml" "$repo/workflow/scripts" "$odd/"
rm -rf "$odd/scripts/__pycache__"
if snakemake -s "$tmp/$odd/Snakefile" --cores 2 --config "${common[@]}" targets=targets shard_size=7 threads=1 \
  "outdir=out $odd" report=true >local-odd.log 2>&1; then
  same "odd names" "out $odd" dir
  if "$qb" --help 2>&1 | grep -q -- --report-from; then
    [ -s "out $odd/report.html" ] || fail "odd names: no report.html"
  fi
else
  fail "odd names: snakemake failed (local-odd.log)"; tail -20 local-odd.log >&2
fi
[ -z "$(find "$tmp" -name 'pwned*' -print -quit)" ] || fail "odd names: a shell ran part of a path"

# --- SLURM: the directory again, one shard killed on its first attempt and retried ---
if [ "$(id -u)" -ne 0 ]; then
  echo "workflow tests: SLURM part SKIPPED (slurmd needs root)" >&2
elif slurm_cluster_start "$tmp/cluster"; then
  make_flaky 00001 "$tmp/flaky-slurm"
  if workflow slurm.log --profile "$repo/workflow/profiles/slurm" --jobs 4 --latency-wait 5 \
    --default-resources runtime=30 mem_mb=200 \
    --config "${common[@]}" targets=targets shard_size=8 threads=1 outdir=out-slurm retries=1 \
    "quorel_batch=$tmp/flaky-slurm"; then
    same "SLURM" out-slurm dir
    submitted=$(grep -c "submitted with SLURM jobid" slurm.log || true)
    [ "$submitted" -eq 6 ] || { fail "SLURM: $submitted jobs submitted, not 5 shards and 1 resubmission"; grep -i "error\|submitted" slurm.log | head -20 >&2; }
    [ "$(grep -c 00001 "$tmp/flaky-slurm.calls")" -eq 2 ] || fail "SLURM: the killed shard did not run twice"
  else
    fail "SLURM: snakemake failed (slurm.log)"; tail -30 slurm.log >&2
  fi
else
  fail "SLURM: the cluster did not start"
fi

# --- local: one shard killed, the run fails; the rerun does only that shard ---
make_flaky 00002 "$tmp/flaky-local"
if workflow local-kill1.log --cores 2 --config "${common[@]}" targets=targets shard_size=7 threads=1 \
  outdir=out-kill retries=0 "quorel_batch=$tmp/flaky-local"; then
  fail "local kill: the run with a killed shard succeeded"
fi
[ ! -e out-kill/shards/00002.summary.tsv ] && [ ! -e out-kill/shards/00002.json ] &&
  [ ! -e out-kill/shards/00002.residues.tsv ] || fail "local kill: the killed shard left an output"
[ ! -e out-kill/results.json ] || fail "local kill: merged results after a killed shard"
if workflow local-kill2.log --cores 2 --config "${common[@]}" targets=targets shard_size=7 threads=1 \
  outdir=out-kill retries=0 "quorel_batch=$tmp/flaky-local"; then
  same "local kill and rerun" out-kill dir
  calls=$(sort "$tmp/flaky-local.calls" | uniq -c | awk '{ printf "%s:%s ", $2, $1 }')
  [ "$calls" = "00000:1 00001:1 00002:2 00003:1 00004:1 00005:1 " ] ||
    fail "local kill: shard calls $calls (only the killed shard runs again)"
else
  fail "local kill: the rerun failed (local-kill2.log)"; tail -20 local-kill2.log >&2
fi


# --- local: one target rewritten; only its shard runs again ---
cp target.pdb targets/Dir/m00001.pdb
# shellcheck disable=SC2086
run_one changed $options reference.pdb targets
if workflow local-change.log --cores 2 --config "${common[@]}" targets=targets shard_size=7 threads=1 \
  outdir=out-kill retries=0 "quorel_batch=$tmp/flaky-local"; then
  same "local changed target" out-kill changed
  [ "$(grep -c . "$tmp/flaky-local.calls")" -eq 8 ] && [ "$(grep -c 00000 "$tmp/flaky-local.calls")" -eq 2 ] ||
    fail "local changed target: not only shard 00000 ran again"
else
  fail "local changed target: the run failed (local-change.log)"; tail -20 local-change.log >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "workflow tests: $failures failure(s)" >&2
  exit 1
fi
echo "workflow tests: all passed"
