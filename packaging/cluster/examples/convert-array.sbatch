#!/bin/sh
# A Slurm job array that converts /shared/old into /shared/new, one shard a task, for a
# site that submits by hand. lindquell-slurm does the same and more: it plans the run
# first, follows every task through Slurm's records and merges the reports into one that
# accounts for every document. Submit with:
#
#   mkdir -p /shared/reports && sbatch convert-array.sbatch
#
# The array must run from 0: the shard count is the array's size, so that every document
# belongs to exactly one task. %8 lets at most 8 tasks run at a time.
#SBATCH --job-name=lindquell-convert
#SBATCH --array=0-31%8
#SBATCH --cpus-per-task=4
#SBATCH --mem=8G
#SBATCH --time=04:00:00
#SBATCH --output=/shared/reports/slurm-%A_%a.out

reports=/shared/reports
task=$SLURM_ARRAY_TASK_ID
rm -f "$reports/task-$task.done"
# --skip-existing: a task that is requeued or run again converts only what is missing.
lindquell-convert --to docx --out /shared/new --keep-tree --skip-existing \
    --jobs "$SLURM_CPUS_PER_TASK" --shard "$task/$SLURM_ARRAY_TASK_COUNT" \
    --report "$reports/shard-$task.jsonl" /shared/old
status=$?
# The task's own record that it ended, and how: a task without one was killed, and
# the documents of its shard missing from its report were lost.
echo "$status" >"$reports/task-$task.done"
exit $status
