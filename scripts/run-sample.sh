#!/usr/bin/env bash
# Runs a sample package through the reference front end, then shows the report the sample wrote.
set -u
build=${1:-build}; name=${2:-hello}
pkg="$build/samples/$name/package"
local_dir="$build/samples/$name/local"
mkdir -p "$local_dir"
"$build/qor-run" --package "$pkg" --local "$local_dir" --timeout 60
status=$?
if [ -f "$local_dir/report.txt" ]; then
  echo "---- $name wrote ram://report.txt:"
  cat "$local_dir/report.txt"
fi
exit $status
