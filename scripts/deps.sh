#!/usr/bin/env bash
# Installs, from Debian's archive, whichever of the packages named on the command line
# (or in the groups below) are missing. Uses sudo when not root; never prompts.
set -euo pipefail

build_packages=(g++ cmake make pkg-config ccache juce-modules-source libsndfile1-dev libebur128-dev libsqlite3-dev libcli11-dev
    python3-dev pybind11-dev python3-pybind11 python3-numpy python3-dask python3-distributed)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth imagemagick jalv jackd2 lilv-utils liblilv-dev lv2-dev sordi sox ffmpeg python3-pytest)
# libFuzzer and the sanitizer runtimes for clang; llvm-14 brings the symbolizer that turns the
# addresses in a finding's stack trace into file and line.
fuzz_packages=(clang libclang-rt-14-dev llvm-14)

want=()
for group in "$@"; do
    case "$group" in
        build) want+=("${build_packages[@]}") ;;
        test) want+=("${test_packages[@]}") ;;
        fuzz) want+=("${fuzz_packages[@]}") ;;
        *) want+=("$group") ;;
    esac
done

missing=()
for pkg in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "Missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]}) or install sudo." >&2
    exit 1
fi

echo "Installing from Debian's archive: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
