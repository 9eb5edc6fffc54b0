#!/usr/bin/env bash
# Fails when a source folder includes a folder above its floor, or when a plain C++ folder
# includes Qt. The floors, lowest first; each folder may include its own and the ones listed.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
    [store]="store"
    [net]="net store"
    [render]="render net store"
    [page]="page store"
    [diff]="diff store"
    [history]="history page diff store"
    [filter]="filter history page diff store"
    [scan]="scan filter history page diff render net store"
    [cli]="cli scan filter history page diff render net store"
    [ui]="ui"
    [tray]="tray ui"
    [setup]="setup scan filter history page diff render net store ui"
    [windows]="windows scan filter history page diff render net store ui"
    [app]="app setup windows tray ui cli scan filter history page diff render net store"
)
plain="store net render page diff history filter scan cli"

status=0
for folder in "${!allowed[@]}"; do
    [ -d "src/$folder" ] || continue
    while IFS=: read -r file line text; do
        target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
        if ! grep -qw "$target" <<<"${allowed[$folder]}"; then
            echo "$file:$line: src/$folder may not include src/$target" >&2
            status=1
        fi
    done < <(grep -rnE '^#include "[a-z_]+/' "src/$folder" || true)
done
for folder in $plain; do
    if grep -rnE '^#include <Q' "src/$folder" >&2; then
        echo "src/$folder is plain C++ and may not include Qt" >&2
        status=1
    fi
done
[ "$status" = 0 ] && echo "floor check: every folder includes only its own floor and below"
exit "$status"
