#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what the committed .clang-format makes of it, or has a
# line past the column limit that clang-format could not break (a long string or comment).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$repo_root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.inl')
column_limit="$(sed -n 's/^ColumnLimit: *//p' .clang-format)"

status=0
clang-format --dry-run --Werror "${sources[@]}" || status=1

if awk -v limit="$column_limit" 'length > limit { print FILENAME ":" FNR ": longer than " limit " columns"; found = 1 }
        END { exit found }' "${sources[@]}"; then
    :
else
    status=1
fi

[ "$status" -eq 0 ] && echo "format: ${#sources[@]} files as .clang-format has them"
exit "$status"
