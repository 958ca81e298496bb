#!/usr/bin/env bash
# Builds the Debian package of Velmora and checks it with lintian.
#   scripts/build-deb.sh [work folder]      (default: build-deb/ in the source tree)
# The package lands in the work folder as velmora_<version>_<arch>.deb and its
# path is the last line printed.  Needs dpkg-dev, lintian (scripts/install-deps.sh).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$src/build-deb}" && cd "${1:-$src/build-deb}" && pwd)
build=$work/build
stage=$work/stage
pkg=$src/packaging/deb

upstream=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
version=$(sed -n '1s/^velmora (\(.*\)).*/\1/p' "$pkg/changelog")
case "$version" in
  "$upstream"-*) ;;
  *) echo "build-deb: packaging/deb/changelog ($version) does not match the project version $upstream" >&2; exit 1 ;;
esac
arch=$(dpkg --print-architecture)

# Debian's compiler and linker flags (hardening included); the build type
# "None" adds none of CMake's own.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$build" -j "${JOBS:-$(nproc)}"

rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr

# The tools of the program folder lead to the packages it depends on, by
# relative links as Debian links within /usr.
for tool in ffmpeg mp3gain; do
  ln -sfn "../../../bin/$tool" "$stage/usr/lib/velmora/res/$tool"
done

doc=$stage/usr/share/doc/velmora
install -d "$doc"
install -m 0644 "$pkg/copyright" "$doc/copyright"
gzip -9n < "$pkg/changelog" > "$doc/changelog.Debian.gz"
gzip -9nf "$stage/usr/share/man/man1/velmora.1"
install -D -m 0644 "$pkg/lintian-overrides" "$stage/usr/share/lintian/overrides/velmora"

# Debug information stays out of the package; permissions as Debian wants
# them whatever the umask of the build.
mapfile -t elves < <(find "$stage" -type f -exec sh -c 'head -c4 "$1" | grep -q "^.ELF"' _ {} \; -print)
for f in "${elves[@]}"; do
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
done
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod go-w {} +
for f in "${elves[@]}"; do
  case "$f" in
    *.so) chmod 0644 "$f" ;;
    *) chmod 0755 "$f" ;;
  esac
done

# Dependencies: the shared libraries the programs and the bridge extension
# use, plus the outside tools the jobs run.
shlibs=$work/shlibs
rm -rf "$shlibs"
mkdir -p "$shlibs/debian"
printf 'Source: velmora\n\nPackage: velmora\nArchitecture: any\n' > "$shlibs/debian/control"
libdeps=$(cd "$shlibs" && dpkg-shlibdeps -O -xvelmora "${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
depends="$libdeps, ffmpeg, mp3gain"

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$pkg/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -print | LC_ALL=C sort | sed 's|^\./||' |
  xargs -d '\n' md5sum) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb=$work/velmora_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --display-info "$deb"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$stage/usr/share/metainfo/example.velmora.Velmora.metainfo.xml"
fi
echo "$deb"
