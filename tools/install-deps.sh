#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# only when some are missing. Every command a test runs comes from here, so
# that a bare system passes CI=true ./test.sh: git (the commit subject
# check), x11-utils (xwininfo, xprop), xdotool and imagemagick (import,
# identify, compare) for the drives on Xvfb, ffmpeg, x265 and dec265 for the
# clips and the decoders' oracles, libxml2-utils (xmllint).
set -euo pipefail

packages=(
  g++ clang libclang-rt-dev lld cmake ninja-build pkg-config ccache tzdata
  libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavutil-dev libswscale-dev libxvidcore-dev
  libtinyxml2-dev qt6-base-dev libxcb1-dev libasound2-dev fonts-noto-cjk
  ffmpeg x265 libde265-examples python3 libxml2-utils imagemagick
  xvfb xauth xdotool x11-utils git
)

# One query for all of them: run.sh calls this on every start.
declare -A installed=()
while read -r p; do installed[$p]=1; done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
                                               awk '/ install ok installed$/ { print $1 }')
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
