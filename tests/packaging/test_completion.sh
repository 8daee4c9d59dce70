#!/usr/bin/env bash
# The bash completion of morvane, driven the way bash drives it: COMP_WORDS
# and COMP_CWORD set, the function called, COMPREPLY compared. Profile names
# come from the built program's --list in the examples folder.
#
# Environment: MORVANE_BIN (the built program), MORVANE_EXAMPLES (a working
# folder), MORVANE_COMPLETION (the completion file).
set -uo pipefail
export LC_ALL=C.UTF-8
PATH=$(dirname "$MORVANE_BIN"):$PATH
# shellcheck source=/dev/null
source "$MORVANE_COMPLETION"
cd "$MORVANE_EXAMPLES" || exit 1

failures=0

# Completes the last of WORDS; prints the replies sorted, one per line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _morvane "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}" | sort
}

# check EXPECTED WORDS...: EXPECTED holds the replies joined by '|'.
check() {
    local expected=$1
    shift
    local got want
    got=$(complete_words "$@" | paste -sd '|')
    want=$(tr '|' '\n' <<<"$expected" | sort | paste -sd '|')
    if [[ $got == "$want" ]]; then
        echo "ok: $*"
    else
        echo "FAIL: $*"
        echo "  expected: $want"
        echo "  got:      $got"
        failures=$((failures + 1))
    fi
}

#     replies                                          words, the last one completed
check '--profile|--programmed-by'                      morvane --pro
check '--check-config'                                 morvane --terminal --check
# Profile names: escaped for the shell, or as they are inside an opened quote.
check 'Climate\ chamber'                               morvane --profile Cli
check 'Fridge\ 2-8\ °C'                                morvane --once --profile Fr
check 'Standard\ report\,\ German'                     morvane --profile 'Standard\ report\,\ G'
check 'Cold chain, English'                            morvane --profile '"Cold'
check "Shipment PDF by mail"                           morvane --summary "'Ship"
check 'Export\ report\,\ Chinese'                      morvane --summary = Exp
check ''                                               morvane --profile Nothing
# File names after the options that take one.
check 'Chinese_101.crt|Chinese_101.fnt|Chinese_101.lng' morvane --trace Chinese_101.
check 'Settings.ini'                                   morvane --password-file Sett
check 'config.xml'                                     morvane --simulate = conf
# A free-text value: nothing to offer.
check ''                                               morvane --programmed-by ''
check ''                                               morvane --records --serial ''
# The profile editor: profile names, keys as KEY= and the values a key names.
check 'Climate\ chamber'                               morvane --edit-profile Cli
check 'Limits/Min0=|Limits/Min1=|Limits/Min2='          morvane --edit-profile x --set Limits/Mi
check 'TempUnit='                                      morvane --edit-profile x --set TempU
check 'celsius|fahrenheit'                             morvane --edit-profile x --set TempUnit = ''
check 'skd30|skd40'                                    morvane --edit-profile x --set SensorType = skd
check 'TempUnit=fahrenheit'                            morvane --edit-profile x --set TempUnit=f
check 'celsius|fahrenheit'                             morvane --edit-profile x --set TempUnit =
check 'Settings.ini'                                   morvane --edit-profile x --set-password-file Sett
check 'Cts/SimulationEntry[10]|Cts/SimulationEntry[11]|Cts/SimulationEntry[12]|Cts/SimulationEntry[13]|Cts/SimulationEntry[14]|Cts/SimulationEntry[15]|Cts/SimulationEntry[1]|Cts/SimulationEntry[2]|Cts/SimulationEntry[3]|Cts/SimulationEntry[4]|Cts/SimulationEntry[5]|Cts/SimulationEntry[6]|Cts/SimulationEntry[7]|Cts/SimulationEntry[8]|Cts/SimulationEntry[9]' morvane --edit-profile x --remove Cts/
check 'Limits/Min2'                                    morvane --edit-profile x --remove Limits/Min2

# The listing formats.
check 'csv'                                            morvane --records --format c
check 'table|csv|json'                                 morvane --records --format ''

# Every option the program's --help lists is offered, and no other.
listed=$("$MORVANE_BIN" --help | grep -o '^  --[a-z-]*' | tr -d ' ')
check "$(paste -sd '|' <<<"$listed")|-h"               morvane ''

# Without config.xml, --profile offers nothing and prints nothing.
empty=$(mktemp -d)
trap 'rm -rf "$empty"' EXIT
out=$(cd "$empty" && complete_words morvane --profile '' 2>&1)
if [[ -n $out ]]; then
    echo "FAIL: --profile in a folder without config.xml: $out"
    failures=$((failures + 1))
fi

((failures == 0)) || { echo "$failures failed"; exit 1; }
