#!/usr/bin/env bash
# Runs a sample package through the reference front end, then shows the report the sample wrote.
set -u
build=${1:-build}; name=${2:-hello}
pkg="$build/samples/$name/package"
local_dir="$build/samples/$name/local"
frames_dir="$build/samples/$name/frames"
audio_file="$build/samples/$name/sound.wav"
mkdir -p "$local_dir"
rm -rf "$frames_dir"
"$build/qor-run" --package "$pkg" --local "$local_dir" --timeout 60 --frames "$frames_dir" --frames-max 100 \
  --audio "$audio_file"
status=$?
echo "---- frames of $name (PNG): $frames_dir"
echo "---- sound of $name (WAV): $audio_file"
if [ -f "$local_dir/report.txt" ]; then
  echo "---- $name wrote ram://report.txt:"
  cat "$local_dir/report.txt"
fi
exit $status
