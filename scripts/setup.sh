#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the GUI tests need.
# Idempotent: packages already present are left alone. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  juce-modules-source patch
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libgtest-dev googletest libbenchmark-dev lame
  clang libclang-rt-14-dev
  xvfb x11-utils xauth fonts-roboto-unhinted
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

# On a fresh machine another package manager (unattended upgrades, a second setup) may hold the
# package locks for a while: wait for them, up to this many seconds, rather than fail at once.
lock_timeout=600

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# In the C locale, so that the lock message below is recognised whatever the machine's language.
run_apt_get() {
  "${sudo_cmd[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@"
}

# DPkg::Lock::Timeout covers the dpkg lock that install takes, not the lock on the package lists
# that update takes: retry update for as long as that lock is what stops it.
update_package_lists() {
  local deadline=$((SECONDS + lock_timeout))
  local errors
  errors=$(mktemp)

  until run_apt_get update -q 2>"$errors"; do
    cat "$errors" >&2

    if ! grep -q "Could not get lock" "$errors" || [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$errors"
      return 1
    fi

    echo "setup: waiting for another package manager to release the package lists"
    sleep 5
  done

  cat "$errors" >&2
  rm -f "$errors"
}

echo "setup: installing ${missing[*]}"
update_package_lists
run_apt_get install -y -q --no-install-recommends "${missing[@]}"
