#!/usr/bin/env bash
# Installs the Debian packages a make target needs, only those the machine
# lacks, with one `apt-get update` first. Quiet when nothing is missing, so
# every target can call it every time.
#
#   install-deps.sh [GROUP...]   (no group: build)
#
#   build    what building the programs and running them needs: `make run`,
#            `make build`, `make install`
#   package  build, and what `make package` adds (dpkg-shlibdeps)
#   format   clang-format, for `make format` and `make format-check`
#   test     everything: build, package, format and the test tools, for
#            `make test`, the sanitizer, fuzz and lock-check builds, the
#            benchmarks and the soak run
set -euo pipefail

build_packages=(
  g++ cmake ninja-build ccache pkg-config make
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libturbojpeg0-dev libssl-dev libsdl2-dev libxcb1-dev libboost-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # Qt's own texts (standard buttons, file choosers) in Russian.
  qt6-translations-l10n
)
package_packages=(dpkg-dev)
format_packages=(clang-format)
# The frameworks of the tests and benchmarks; ffmpeg's and motion's servers
# and a headless Chromium the tests talk to on loopback; Xvfb for the
# watchdog's windows; clang for the fuzz targets and the lock check
# (libclang-rt-14-dev holds its sanitizer runtimes); lintian,
# desktop-file-utils, appstream and systemd (systemd-analyze) check the
# package in its test; GStreamer's RTSP server (run by the system's
# python3 through gi) streams H.264 and H.265 test pictures to the RTSP
# tests. None of them starts a service.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg motion python3 xvfb xauth clang libclang-rt-14-dev
  python3-gi gir1.2-gst-rtsp-server-1.0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  lintian desktop-file-utils appstream systemd
  chromium
)

[ $# -eq 0 ] && set -- build
packages=()
for group in "$@"; do
  case $group in
    build) packages+=("${build_packages[@]}") ;;
    package) packages+=("${build_packages[@]}" "${package_packages[@]}") ;;
    format) packages+=("${format_packages[@]}") ;;
    test)
      packages+=("${build_packages[@]}" "${package_packages[@]}" "${format_packages[@]}" "${test_packages[@]}")
      ;;
    *)
      echo "install-deps.sh: unknown group '$group' (build, package, format or test)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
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
