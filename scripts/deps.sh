#!/usr/bin/env bash
# Installs every system and npm package the project needs. Idempotent and quiet when
# everything is already there; works as root or through sudo.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debian_packages=(
    build-essential cmake ninja-build pkg-config curl
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-websockets-dev qt6-svg-dev qt6-tools-dev
    qcoro-qt6-dev qtkeychain-qt6-dev
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-dialogs
    qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtquick-window
    qml6-module-qtqml-workerscript qml6-module-qt-labs-platform qml6-module-qttest
    qml6-module-qtqml qml6-module-qtquick-shapes
    libqt6svg6 qt6-qpa-plugins
    libzip-dev uuid-dev zlib1g-dev libsqlite3-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev lld
    xvfb xauth xdotool
    # The journey test: xwininfo and xprop, the screen read back, its script's interpreter, and
    # the desktop it runs on: a window manager and a system tray.
    x11-utils imagemagick python3 openbox trayer
    dbus
    # The installed files' check: the desktop entry's and the metainfo's validators, man.
    desktop-file-utils appstream man-db file
    # The keychain test's Secret Service (started on a private bus, never the user's keyring).
    gnome-keyring libsecret-1-0
)

missing=()
# The machine image may bring its own Node.js (with npm); Debian's packages are the fallback.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    debian_packages+=(nodejs npm)
fi

for p in "${debian_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    echo "deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The development server's packages, pinned by its package-lock.json.
devserver="$root/tools/devserver"
if [[ -f "$devserver/package-lock.json" ]]; then
    stamp="$devserver/node_modules/.lock-stamp"
    if [[ ! -f "$stamp" ]] || ! cmp -s "$devserver/package-lock.json" "$stamp"; then
        echo "deps: installing the development server's npm packages"
        (cd "$devserver" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
        cp "$devserver/package-lock.json" "$stamp"
    fi
fi
