#!/usr/bin/env bash
# Unpacks the source of a Debian package (with Debian's patches applied) into a folder, for the
# libraries that the Windows cross-build compiles itself: Debian ships them built for Linux only.
# Uses a private list of Debian's source archive, so the machine's apt setup stays untouched.
#   fetch-debian-source.sh PACKAGE DESTINATION
set -euo pipefail
package=$1
destination=$2
[ -d "$destination" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
echo "deb-src http://deb.debian.org/debian $codename main" > "$work/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$work/lists" -o Debug::NoLocking=1 -o APT::Sandbox::User=root -q)
apt-get "${apt_options[@]}" update >/dev/null
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package" >/dev/null)
dpkg-source --no-check -x "$work"/"$package"_*.dsc "$work/unpacked" >/dev/null
mkdir -p "$(dirname "$destination")"
mv "$work/unpacked" "$destination"
echo "Unpacked Debian's source of $package into $destination"
