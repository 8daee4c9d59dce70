#!/usr/bin/env bash
# Every key --set takes has an entry in the manual page, numbered keys with
# N for the number ("Limits/MinN", "AlarmZones/AlarmZone[N]/Min"), and every
# value a key names is there too.
#
# Environment: MORVANE_BIN (the built program), MORVANE_MANUAL (morvane.1).
set -uo pipefail
failures=0
manual=$(<"$MORVANE_MANUAL")
while IFS=$'\t' read -r key values; do
    pattern=${key//[0-9]/N}
    while [[ $pattern == *NN* ]]; do pattern=${pattern//NN/N}; done
    # Each key heads an entry of its own: ".B KEY" (quoted where it holds brackets).
    if [[ $manual != *$'\n'".B $pattern"$'\n'* && $manual != *$'\n'".B \"$pattern\""$'\n'* ]]; then
        echo "FAIL: key $pattern is not in the manual page"
        failures=$((failures + 1))
    fi
    for value in $values; do
        # The manual escapes '-' as '\-'.
        if [[ $manual != *"${value//-/\\-}"* ]]; then
            echo "FAIL: value $value of $pattern is not in the manual page"
            failures=$((failures + 1))
        fi
    done
done < <("$MORVANE_BIN" --list-keys | sort -u)
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "every key documented"
