#!/usr/bin/env bash
# The crash loop reports zero faults; this shows its check would see them. One import, then each
# case works on a copy of the store and its journal, spoils one of them the way a durability fault
# would, and expects the check's verdict.
#   usage: check_finds_faults.sh CRASHLOOP_IMPORT OSTREL_BOX
set -euo pipefail

driver="$1"
boxtool="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/crashloop-check.XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$driver" import "$work/store" --round 0 --ops 400 --cap 150 >"$work/journal"
tail -n 1 "$work/journal" | grep -qx done

failures=0
# A message the import stored and kept.
id="$(awk '$1 == "ack" && $2 == "put" { put[++n] = $3 } $1 == "ack" && $2 == "del" { gone[$3] = 1 }
           END { for (i = 1; i <= n; i++) if (!(put[i] in gone)) { print put[i]; exit } }' "$work/journal")"
[[ -n "$id" ]]

# case NAME EXPECTED_EXIT EXPECTED_LINE COMMANDS...: COMMANDS spoil $case_dir/store or $case_dir/journal.
case_() {
    local name="$1" expected_rc="$2" expected_line="$3"
    shift 3
    case_dir="$work/$name"
    mkdir "$case_dir"
    cp -r "$work/store" "$case_dir/store"
    cp "$work/journal" "$case_dir/journal"
    "$@"
    local rc=0 out
    out="$("$driver" check "$case_dir/store" --journal "$case_dir/journal" 2>/dev/null)" || rc=$?
    if [[ $rc -ne $expected_rc ]] || ! grep -q "$expected_line" <<<"$out"; then
        echo "FAIL $name: exit $rc (expected $expected_rc), no line matching \"$expected_line\" in:"
        tail -n 5 <<<"$out"
        failures=$((failures + 1))
    else
        echo "PASS $name"
    fi
}

untouched() { :; }
flip_middle_byte() {
    local size
    size="$(stat -c %s "$case_dir/store/emails.box")"
    printf '\xff' | dd of="$case_dir/store/emails.box" bs=1 seek=$((size / 2)) conv=notrunc status=none
}
append() { echo "$1" >>"$case_dir/journal"; }
forget_id() { grep -v " $id" "$work/journal" >"$case_dir/journal"; }

case_ "untouched" 0 "0 missing, 0 changes lost, 0 damaged, 0 unknown" untouched
# A run killed between trying a deletion and its acknowledgement: either outcome is right.
case_ "unacknowledged deletion" 0 "0 missing" append "try del $id"
case_ "acknowledged messages cut off" 1 "^missing " flip_middle_byte
case_ "acknowledged move lost" 1 "^change-lost $id" append "ack tag $id SPAM"
case_ "acknowledged deletion came back" 1 "^change-lost $id" append "ack del $id"
case_ "message never tried" 1 "^unknown $id" forget_id

# The reading tool sees the cut as well, and after the check's reopening the box is clean again.
"$boxtool" verify "$work/acknowledged messages cut off/store" >/dev/null || {
    echo "FAIL verify after reopening"
    failures=$((failures + 1))
}

exit $((failures > 0))
