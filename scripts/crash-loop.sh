#!/usr/bin/env bash
# Kills a mail import into the local store with SIGKILL at random moments, again and again, and
# checks the store after every kill:
#   1. ostrel-box verify reads the files as the kill left them (a torn tail, a compaction file);
#   2. crashloop_import check reopens the store as the next start of the program would and holds
#      it against the journal of every run: each message acknowledged as stored must be there,
#      whole, each acknowledged change and deletion must show;
#   3. ostrel-box verify again: after the reopening the box must be clean.
# The import (tests/crashloop/crashloop_import.cpp) goes through the program's store service and
# mixes new messages with folder moves and deletions, so the box compacts itself during the runs.
# After every Nth kill (--damage-every) a copy of the store is damaged as a disk can damage it, one
# flipped bit or a cut-out run of bytes in its middle, alternately, and checked the same way: the
# opening must keep every whole frame around the damage and say how many records it dropped;
# the messages lost or set back are counted against that, and nothing may read back different.
# Two runs that are not killed come first: their duration is the window the kill moments are drawn
# from, uniformly, so kills land while the store opens, while it writes and while it compacts.
#
# Uses the binaries of an existing build; prints the figures and exits 1 when any message or
# change acknowledged before a kill is missing after it, or when a file fails to open.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${OSTREL_BUILD_DIR:-$root/build}"
kills=200
ops=3000
cap=1500
damage_every=5
parent="${TMPDIR:-/tmp}"
keep=false

usage() {
    cat >&2 <<'EOF'
usage: scripts/crash-loop.sh [--kills N] [--ops N] [--cap N] [--damage-every N] [--dir DIR] [--keep]
  --kills  how many runs are killed (default 200)
  --ops    store operations per run of the import (default 3000)
  --cap    messages the mailbox holds at most; beyond it the import deletes (default 1500)
  --damage-every  damage a copy of the store after every Nth kill; 0: never (default 5)
  --dir    where the store and the journal go (default $TMPDIR or /tmp); kept on failure
  --keep   keep them after a run without faults too
EOF
    exit 2
}

while [[ $# -gt 0 ]]; do
    case "$1" in
        --kills) kills="${2:?}"; shift 2 ;;
        --ops) ops="${2:?}"; shift 2 ;;
        --cap) cap="${2:?}"; shift 2 ;;
        --damage-every) damage_every="${2:?}"; shift 2 ;;
        --dir) parent="${2:?}"; shift 2 ;;
        --keep) keep=true; shift ;;
        *) usage ;;
    esac
done
[[ "$kills" =~ ^[0-9]+$ && "$ops" =~ ^[1-9][0-9]*$ && "$cap" =~ ^[1-9][0-9]*$ && "$damage_every" =~ ^[0-9]+$ ]] || usage

driver="$build/tests/crashloop/crashloop_import"
boxtool="$build/tools/boxtool/ostrel-box"
for binary in "$driver" "$boxtool"; do
    if [[ ! -x "$binary" ]]; then
        echo "crash-loop: $binary is missing; build the targets crashloop_import and ostrel-box first" >&2
        exit 2
    fi
done

work="$(mktemp -d "$parent/ostrel-crash-loop.XXXXXX")"
store="$work/store"
journal="$work/journal"   # every run's output, in order: what was tried and acknowledged
faults="$work/faults"     # every fault a check found, one per line
log="$work/log"           # the store's own messages, and each verify's report
run_out="$work/run"
mkdir -m 700 "$store"
: >"$journal"
: >"$faults"
: >"$log"

driver_pid=""
cleanup() {
    if [[ -n "$driver_pid" ]]; then kill -KILL "$driver_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }

round=0
acknowledged=0
failed_opens=0
unclean=0
torn_tails=0
finished_early=0
killed_opening=0
killed_writing=0
killed_compacting=0
killed_between=0
window_ms=0

start_import() {
    "$driver" import "$store" --round "$round" --ops "$ops" --cap "$cap" >"$run_out" 2>>"$log" &
    driver_pid=$!
    round=$((round + 1))
}

# Waits for the import; its output joins the journal, whatever the kill cut.
finish_import() {
    wait "$driver_pid" 2>/dev/null || true
    driver_pid=""
    cat "$run_out" >>"$journal"
}

# Where the kill found the import: its last line, and a compaction file left in the store.
classify_kill() {
    local last
    last="$(tail -n 1 "$run_out")"
    if [[ -e "$store/emails.boxc" ]]; then
        killed_compacting=$((killed_compacting + 1))
    elif [[ "$last" != open* && "$last" != try* && "$last" != ack* ]]; then
        killed_opening=$((killed_opening + 1))
    elif [[ "$last" == try* ]]; then
        killed_writing=$((killed_writing + 1))
    else
        killed_between=$((killed_between + 1))
    fi
}

check_store() {
    local rc=0 report
    report="$("$boxtool" verify "$store" 2>&1)" || rc=$?
    printf 'after run %d, as left:\n%s\n' "$round" "$report" >>"$log"
    if [[ $rc -eq 2 || "$report" == *unreadable* ]]; then
        failed_opens=$((failed_opens + 1))
        echo "failed-open verify after run $round" >>"$faults"
    elif [[ "$report" == *"tail: damaged"* ]]; then
        torn_tails=$((torn_tails + 1))
    fi

    rc=0
    report="$("$driver" check "$store" --journal "$journal" 2>>"$log")" || rc=$?
    if [[ $rc -eq 2 || -z "$report" ]]; then
        failed_opens=$((failed_opens + 1))
        echo "failed-open reopening after run $round: $report" >>"$faults"
        return
    fi
    grep -v '^checked ' <<<"$report" >>"$faults" || true
    acknowledged="$(sed -n 's/^checked [0-9]* stored, \([0-9]*\) acknowledged.*/\1/p' <<<"$report")"

    rc=0
    report="$("$boxtool" verify "$store" 2>&1)" || rc=$?
    printf 'after run %d, reopened:\n%s\n' "$round" "$report" >>"$log"
    if [[ $rc -ne 0 ]]; then
        unclean=$((unclean + 1))
        echo "unclean after reopening after run $round" >>"$faults"
    fi
}

damage_runs=0
flipped_bits=0
cut_middles=0
damage_said=0      # records the openings said they dropped
damage_lost=0      # acknowledged messages then missing, or changes set back
damage_kept=0      # messages the damaged copies still held
damage_faults=0    # a damaged copy that failed to open, read back wrong, or was not clean after

# Damages a copy of the store in its middle and checks it against the journal.
damage_copy() {
    local mode="$1" copy="$work/damaged" data size offset len byte rc report said stored lost_now
    rm -rf "$copy"
    cp -a "$store" "$copy"
    rm -f "$copy/emails.lock" "$copy"/emails.box.damaged-*
    data="$copy/emails.box"
    [[ -s "$data" ]] || return 0
    size=$(stat -c %s "$data")
    offset=$((size / 4 + (RANDOM * 32768 + RANDOM) % (size / 2 + 1)))
    if [[ "$mode" == flip ]]; then
        byte=$(od -An -tu1 -j "$offset" -N1 "$data" | tr -d ' ')
        # shellcheck disable=SC2059 # the format is the byte's octal escape
        printf "$(printf '\\%03o' $((byte ^ (1 << (RANDOM % 8)))))" |
            dd of="$data" bs=1 seek="$offset" conv=notrunc status=none
        flipped_bits=$((flipped_bits + 1))
    else
        len=$((1 + RANDOM % 4096))
        { head -c "$offset" "$data"; tail -c +"$((offset + len + 1))" "$data"; } >"$data.cut"
        mv "$data.cut" "$data"
        cut_middles=$((cut_middles + 1))
    fi
    damage_runs=$((damage_runs + 1))

    rc=0
    report="$("$driver" check "$copy" --journal "$journal" 2>"$work/damage-log")" || rc=$?
    cat "$work/damage-log" >>"$log"
    said="$(sed -n 's/.*They held \(at least \)\{0,1\}\([0-9]*\) record.*/\2/p' "$work/damage-log" | awk '{ n += $1 } END { print n + 0 }')"
    damage_said=$((damage_said + ${said:-0}))
    if [[ $rc -eq 2 || -z "$report" ]]; then
        damage_faults=$((damage_faults + 1))
        echo "damaged-copy-unopenable $mode after run $round" >>"$faults"
        return
    fi
    stored="$(sed -n 's/^checked \([0-9]*\) stored.*/\1/p' <<<"$report")"
    lost_now="$(sed -n 's/^checked .* \([0-9]*\) missing, \([0-9]*\) changes lost.*/\1 \2/p' <<<"$report" |
        awk '{ print $1 + $2 }')"
    damage_kept=$((damage_kept + ${stored:-0}))
    damage_lost=$((damage_lost + ${lost_now:-0}))
    if grep -q '^\(damaged\|unknown\) ' <<<"$report"; then
        damage_faults=$((damage_faults + 1))
        grep '^\(damaged\|unknown\) ' <<<"$report" | sed "s/^/damaged-copy-$mode: /" >>"$faults"
    fi
    if ! "$boxtool" verify "$copy" >>"$log" 2>&1; then
        damage_faults=$((damage_faults + 1))
        echo "damaged-copy-unclean $mode after run $round" >>"$faults"
    fi
}

started_ms="$(now_ms)"
for _ in 1 2; do
    begin="$(now_ms)"
    start_import
    finish_import
    elapsed=$(($(now_ms) - begin))
    ((elapsed > window_ms)) && window_ms=$elapsed
    check_store
done

# A run that ends before its kill moment is checked but not counted, and another one starts: the
# kills that land are then spread uniformly over a run however long it took.
landed=0
while ((landed < kills && finished_early <= 2 * kills)); do
    delay_ms=$(((RANDOM * 32768 + RANDOM) % window_ms))
    start_import
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    counted=false
    if kill -KILL "$driver_pid" 2>/dev/null; then
        finish_import
        classify_kill
        landed=$((landed + 1))
        counted=true
    else
        finish_import
        finished_early=$((finished_early + 1))
    fi
    check_store
    if $counted && ((damage_every > 0 && landed % damage_every == 0)); then
        if (((landed / damage_every) % 2)); then damage_copy flip; else damage_copy cut; fi
    fi
    if $counted && ((landed % 20 == 0)); then
        echo "crash-loop: $landed of $kills kills, $acknowledged messages acknowledged so far" >&2
    fi
done
total_s=$((($(now_ms) - started_ms) / 1000))

# Each fault counts once, however many later checks still see it.
distinct() { { grep "^$1 " "$faults" || true; } | cut -d' ' -f2 | sort -u | wc -l; }
missing="$(distinct missing)"
changes_lost="$(distinct change-lost)"
damaged="$(distinct damaged)"
unknown="$(distinct unknown)"
set_aside="$(find "$store" -name '*.damaged-*' | wc -l)"

cat <<EOF
crash loop: $landed kills in ${total_s} s ($round runs of $ops operations, kill moments drawn over ${window_ms} ms)
  kills while opening: $killed_opening, during a write: $killed_writing, during a compaction: $killed_compacting, between writes: $killed_between
  runs that ended before their kill moment (checked, not counted): $finished_early
  torn tails found after a kill: $torn_tails (copies set aside beside the box: $set_aside)
  messages acknowledged as stored: $acknowledged
  acknowledged and missing after a kill: $missing
  acknowledged changes or deletions lost: $changes_lost
  messages read back different from what was stored: $damaged
  messages in the store that were never tried: $unknown
  files that failed to open: $failed_opens
  boxes not clean after reopening: $unclean
  damaged copies: $damage_runs ($flipped_bits flipped bits, $cut_middles cut middles); records the openings said they dropped: $damage_said
    messages kept in them: $damage_kept; acknowledged messages or changes they lost: $damage_lost
    damaged copies that failed to open, read back wrong or were not clean after: $damage_faults
EOF

if ((landed < kills)); then
    echo "crash-loop: only $landed of $kills kills landed during a run" >&2
fi
if ((missing + changes_lost + damaged + unknown + failed_opens + unclean + damage_faults > 0 || landed < kills)); then
    echo "crash-loop: FAILED; the store, journal, faults and log are in $work" >&2
    trap - EXIT
    exit 1
fi
if $keep; then
    echo "crash-loop: the store, journal and log are in $work"
else
    rm -rf "$work"
fi
