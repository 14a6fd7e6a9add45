#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those the
# machine lacks, with one `apt-get update` first. Quiet when nothing is
# missing, so `make run` and `make test` can call it every time.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config make
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libturbojpeg0-dev libssl-dev libsdl2-dev libxcb1-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev motion python3 xvfb xauth clang-format clang libclang-rt-14-dev
  dpkg-dev lintian desktop-file-utils appstream systemd
  chromium
)
# dpkg-dev gives `make package` its dpkg-shlibdeps; lintian,
# desktop-file-utils, appstream and systemd (systemd-analyze) check the
# package in its test. None of them starts a service. chromium runs the web
# access's browser test (headless, on loopback).

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
