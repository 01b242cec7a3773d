#!/usr/bin/env bash
# The installed tree holds exactly the program, its extension for the web
# engine, its desktop entry, icons and metainfo, which the desktop's
# validators accept; the Debian package built
# from it has no lintian error.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work/prefix" && find . -type f | sort) >"$work/installed"
cat >"$work/expected" <<'LIST'
./bin/rurive-musicbox
./lib/rurive-musicbox/web-extensions/rurive-musicbox-engine.so
./share/applications/rurive-musicbox.desktop
./share/icons/hicolor/128x128/apps/rurive-musicbox.png
./share/icons/hicolor/16x16/apps/rurive-musicbox.png
./share/icons/hicolor/32x32/apps/rurive-musicbox.png
./share/icons/hicolor/48x48/apps/rurive-musicbox.png
./share/icons/hicolor/64x64/apps/rurive-musicbox.png
./share/metainfo/com.rurive.MusicBox.metainfo.xml
LIST
diff -u "$work/expected" "$work/installed"
for size in 16 32 48 64 128; do
    file "$work/prefix/share/icons/hicolor/${size}x${size}/apps/rurive-musicbox.png" |
        grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || { echo "icon $size is wrong"; exit 1; }
done

desktop-file-validate "$work/prefix/share/applications/rurive-musicbox.desktop"
appstreamcli validate --no-net "$work/prefix/share/metainfo/com.rurive.MusicBox.metainfo.xml"

(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/*.deb)
dpkg-deb -f "$deb" Version | grep -qx "3.0.2.0"
dpkg-deb -f "$deb" Depends | grep -q "xdg-utils"
dpkg-deb -f "$deb" Depends | grep -q "fonts-wqy-microhei"
# The AAC decoder and the ALSA sink are only a Recommends and a Suggests of
# the web engine: the package must ask for them itself.
for p in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-alsa; do
    dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qx "$p" || { echo "Depends lacks $p"; exit 1; }
done
# lintian keeps scratch files in TMPDIR: in the test's own folder, they go with it.
TMPDIR="$work" lintian --fail-on error "$deb" 2>&1 | grep -v "root privileges" || true
TMPDIR="$work" lintian --fail-on error "$deb" >/dev/null 2>&1
echo "install and package: passed"
