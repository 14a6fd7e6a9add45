#!/bin/sh
# The Debian package as a user gets it: made with CPack from the build tree,
# unpacked into a temporary root with dpkg-deb -x (no root rights, nothing
# installed on this machine), its files, control data, desktop entries,
# metainfo, manual pages and service unit checked, lintian run on it when
# installed, and the unpacked recorder run headless against the unpacked fake
# camera for a few seconds: its scene must verify with the unpacked
# norvista-scene.
#
#   PackageTest.sh BUILD_DIR VERSION
set -eu

build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/norvista-package.XXXXXX")
fake_pid=
cleanup() {
    if [ -n "$fake_pid" ]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Waits up to $2 seconds for the condition command $1 to hold.
wait_for() {
    deadline=$(( $(date +%s) + $2 ))
    while ! eval "$1"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

step "cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$work/out/norvista_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out"; fail "no $(basename "$deb")"; }

step "control data"
[ "$(dpkg-deb -f "$deb" Package)" = norvista ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in adduser libc6 libqt6core6 libqt6widgets6 libturbojpeg0; do
    case ", $depends," in *", $lib "*|*", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
    [ -x "$work/control/$script" ] || fail "$script missing or not executable"
    sh -n "$work/control/$script" || fail "$script does not parse"
done
grep -q 'adduser --system' "$work/control/postinst" || fail "postinst makes no system user"

step "file list"
root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in \
    usr/bin/norvista usr/bin/norvista-watchdog usr/bin/norvista-scene usr/bin/norvista-fakecam \
    usr/share/norvista/help/index.html usr/share/norvista/license.rtf usr/share/norvista/watchdog.html \
    usr/share/norvista/Templates/IPCams \
    usr/share/applications/norvista.desktop usr/share/applications/norvista-watchdog.desktop \
    usr/share/metainfo/example.velmora.norvista.metainfo.xml \
    usr/share/icons/hicolor/48x48/apps/norvista.png usr/share/icons/hicolor/48x48/apps/norvista-watchdog.png \
    usr/share/man/man1/norvista.1.gz usr/share/man/man1/norvista-watchdog.1.gz \
    usr/share/man/man1/norvista-scene.1.gz usr/share/man/man1/norvista-fakecam.1.gz \
    usr/lib/systemd/system/norvista.service \
    usr/share/doc/norvista/copyright usr/share/doc/norvista/changelog.gz; do
    [ -e "$root/$f" ] || fail "missing /$f"
done
for program in norvista norvista-watchdog norvista-scene norvista-fakecam; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
ls "$root/usr/share/norvista/Templates/IPCams"/*/*.tpl > /dev/null 2>&1 || fail "no camera model templates"
# Nothing of the build (libraries, headers, tests) and nothing outside /usr.
stray=$(cd "$root" && find . -type f | grep -Ev '^\./usr/(bin|share|lib/systemd/system)/' || true)
[ -z "$stray" ] || fail "unexpected files: $stray"
[ "$(ls "$root/usr/bin" | wc -l)" -eq 4 ] || fail "programs in /usr/bin: $(ls "$root/usr/bin")"
for page in norvista norvista-watchdog norvista-scene norvista-fakecam; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.SH EXIT STATUS" || fail "$page(1) has no exit status"
done
grep -q '^Name\[ru\]=' "$root/usr/share/applications/norvista.desktop" || fail "no Russian name"
grep -q "version=\"$version\"" "$root/usr/share/metainfo/example.velmora.norvista.metainfo.xml" ||
    fail "metainfo lacks release $version"

if command -v desktop-file-validate > /dev/null 2>&1; then
    step "desktop-file-validate"
    desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop entries"
else
    echo "desktop-file-validate not installed: desktop entries not validated"
fi
if command -v appstreamcli > /dev/null 2>&1; then
    step "appstreamcli validate"
    appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml || fail "metainfo"
else
    echo "appstreamcli not installed: metainfo not validated"
fi

if command -v systemd-analyze > /dev/null 2>&1; then
    step "systemd-analyze verify"
    # The unit as shipped, only its program taken from the unpacked root and
    # its manual page looked up there; any complaint (even one systemd only
    # warns about) fails.
    sed "s#^ExecStart=/usr/bin/#ExecStart=$root/usr/bin/#" "$root/usr/lib/systemd/system/norvista.service" \
        > "$work/norvista.service"
    MANPATH="$root/usr/share/man" systemd-analyze verify "$work/norvista.service" > "$work/verify.log" 2>&1 ||
        { cat "$work/verify.log"; fail "systemd-analyze verify"; }
    [ ! -s "$work/verify.log" ] || { cat "$work/verify.log"; fail "systemd-analyze verify complained"; }
else
    echo "systemd-analyze not installed: the unit is not verified"
fi

if command -v lintian > /dev/null 2>&1; then
    step "lintian"
    # Errors and warnings fail; the informational tags left are listed and
    # explained in the README ("Installing it").
    lintian --no-tag-display-limit "$deb" > "$work/lintian.log" 2>&1 || true
    if grep -E '^(E|W): ' "$work/lintian.log"; then fail "lintian"; fi
else
    echo "lintian not installed: the package is not checked by it"
fi

step "the unpacked programs"
"$root/usr/bin/norvista-fakecam" --help | grep -q -- '--port' || fail "norvista-fakecam --help"
"$root/usr/bin/norvista-scene" --help | grep -q verify || fail "norvista-scene --help"
"$root/usr/bin/norvista" --help | grep -q -- '--headless' || fail "norvista --help"

"$root/usr/bin/norvista-fakecam" --port 0 --fps 25 --duration 120 > "$work/fake.out" 2>&1 &
fake_pid=$!
wait_for "grep -q '^listening on 127.0.0.1:' '$work/fake.out'" 20 || { cat "$work/fake.out"; fail "fake camera"; }
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/fake.out")

home="$root/home"
mkdir -p "$home/cfg/IPCams"
cat > "$home/cfg/IPCams/Package.cam" <<EOF
[General]
CamName=Package
Autostart=1
Logging=1

[Connection]
Host=127.0.0.1
Port=$port
Path=/
BasicAuthorization=0

[MotionDetector]
MotionDetection=0

[Recording]
EnableRecording=1
EOF

# An installed program keeps its program folder in the user's data folder;
# --home names another.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u NORVISTA_HOME XDG_DATA_HOME="$root/xdg" HOME="$root/user" \
    timeout 60 "$root/usr/bin/norvista" --headless --seconds 0.5 > "$work/default.out" 2>&1 ||
    { cat "$work/default.out"; fail "norvista without --home"; }
grep -qx "norvista: started in $root/xdg/norvista" "$work/default.out" || { cat "$work/default.out"; fail "default folder"; }
[ -d "$root/xdg/norvista" ] || fail "$root/xdg/norvista was not made"

step "norvista --headless"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME="$root/xdg" HOME="$root/user" \
    timeout 60 "$root/usr/bin/norvista" --headless --home "$home" --stats 1 --seconds 4 > "$work/run.out" 2>&1 ||
    { cat "$work/run.out"; fail "norvista --headless ended with status $?"; }
cat "$work/run.out"
for line in "norvista: started in $home" "Package: camera 127.0.0.1:$port, autostart" "norvista: stopped"; do
    grep -qxF "$line" "$work/run.out" || fail "no line \"$line\""
done
grep -q '^Package: state=connected .* recorded=[1-9]' "$work/run.out" || fail "no statistics line with recorded frames"
[ "$(tail -n 1 "$work/run.out")" = "norvista: stopped" ] || fail "the last line is not the stop"

step "norvista-scene verify"
find "$home/storage/Package" -name '*.dat' | sort > "$work/scenes"
[ -s "$work/scenes" ] || fail "no scene below $home/storage/Package"
while IFS= read -r scene; do
    "$root/usr/bin/norvista-scene" verify "$scene" || fail "scene $scene does not verify"
done < "$work/scenes"
echo "PASS"
