#!/usr/bin/env bash
# scripts/check-layers on a copy of the sources: it passes on the tree as it
# is, and each include planted against a layer or room rule fails it, naming
# the planted file and line.
#
# Environment: MORVANE_SOURCE (the source folder).
set -uo pipefail
failures=0
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

fresh_copy() {
    rm -rf "${copy:?}"/*
    (cd "$MORVANE_SOURCE" && git ls-files -z '*.h' '*.cpp' scripts/check-layers 2>/dev/null |
        xargs -0 cp --parents -t "$copy") ||
        { echo "FAIL: cannot copy the sources"; exit 1; }
}

fresh_copy
if ! out=$("$copy/scripts/check-layers" 2>&1); then
    echo "FAIL: the tree as it is does not pass:"
    echo "$out"
    failures=$((failures + 1))
fi

# FILE (relative to the source) and the include planted at its end.
while read -r file include; do
    fresh_copy
    echo "#include \"$include\"" >>"$copy/$file"
    line=$(wc -l <"$copy/$file")
    if out=$("$copy/scripts/check-layers" 2>&1); then
        echo "FAIL: $file including $include passes"
        failures=$((failures + 1))
    elif [[ $out != *"$file:$line:"* ]]; then
        echo "FAIL: $file including $include is not named as $file:$line:"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $file including $include fails"
    fi
done <<'CASES'
app/window/web_page_host.h app/terminal/terminal_io.h
app/terminal/terminal_page.h app/window/gtk_dialogs.h
app/commands/cli_profiles.h app/window/gtk_front_end.h
app/commands/devices_command.cpp app/terminal/live_block.h
app/station/line_tally.h app/window/web_page_host.h
app/station/morvane_dlg.cpp app/terminal/terminal_dialogs.h
app/station/watch_thread.cpp app/commands/records_command.h
app/common/options.cpp app/station/page.h
report/batch_report.h app/common/options.h
records/record_store.h app/station/page.h
base/html_text.h report/batch_report.h
CASES

((failures == 0)) || { echo "$failures failed"; exit 1; }
