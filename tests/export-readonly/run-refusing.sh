#!/usr/bin/env bash
# Usage: run-refusing.sh WINE TEST_PROGRAM FOLDER
set -uo pipefail
wine=$1 program=$2 folder=$3
mkdir -p "$folder"
chattr -i "$folder" 2>/dev/null
rm -rf "$folder"/* 2>/dev/null
if ! chattr +i "$folder"; then
  echo "chattr +i failed: no immutable folder on this file system"
  exit 1
fi
trap 'chattr -i "$folder"' EXIT
LIRELLE_REFUSING_FOLDER="Z:$(echo "$folder" | tr / '\\')" \
  "$wine" "$program" --gtest_filter=ExportWin.AFolderThatRefusesFilesGivesTheSystemsTextAndNoFile \
  | tee /dev/stderr | grep -q '^\[  PASSED  \] 1 test'
