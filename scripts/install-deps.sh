#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; prints the command when not root.
set -eu
pkgs=(build-essential cmake ninja-build pkg-config git clang clang-format-14 clang-tidy-14 libclang-rt-14-dev
      libgtest-dev libgmock-dev libbenchmark-dev libsamplerate0-dev
      zlib1g-dev liblzma-dev libjpeg62-turbo-dev libpng-dev libssl-dev
      libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri binutils file python3
      libsndfile1-dev libjpeg-turbo-progs lame sox libpixman-1-dev nlohmann-json3-dev
      libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev ffmpeg)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "missing packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
