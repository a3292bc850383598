#!/usr/bin/env bash
# The macOS leg: cross-builds the suite and the reference tool for macOS x86-64 and arm64 with
# zig (cmake/zig-macos.cmake) into build-macos-x86_64 and build-macos-aarch64, warnings as
# errors, and checks that each is a Mach-O executable for its architecture. Nothing runs: no
# macOS machine is at hand. zig's cache lives in each build folder; the first build of an
# architecture compiles libc++ for it, which takes minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

scripts/install-deps.sh --macos

# check_macho FILE ARCH: FILE starts with the header of a 64-bit Mach-O executable for ARCH.
# The header is little-endian on both: magic 0xfeedfacf, then the CPU type, the CPU subtype
# and the file type (2, an executable).
check_macho() {
  local file=$1 arch=$2 cputype
  case $arch in
    x86_64) cputype="07 00 00 01" ;;
    aarch64) cputype="0c 00 00 01" ;;
    *) echo "check_macho: unknown architecture $arch" >&2; return 2 ;;
  esac
  local -a bytes
  read -r -a bytes <<<"$(od -An -tx1 -N16 "$file" | tr '\n' ' ')"
  # Bytes 8 to 11 hold the CPU subtype, which may vary.
  local header="${bytes[*]:0:8} ${bytes[*]:12:4}"
  if [[ $header != "cf fa ed fe $cputype 02 00 00 00" ]]; then
    echo "macos: $file is not a Mach-O executable for $arch (header: ${bytes[*]})" >&2
    return 1
  fi
  echo "macos: $file is a Mach-O executable for $arch"
}

for arch in x86_64 aarch64; do
  build=build-macos-$arch
  arch_started=$SECONDS
  # No build type: zig builds libc++ once for each set of optimisation flags, and CMake's
  # compiler checks already link without any, so an optimised build would compile it twice.
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos.cmake -DNERB_MACOS_ARCH=$arch \
    -DCMAKE_BUILD_TYPE= -DNERB_WARNINGS_AS_ERRORS=ON -DNERB_BUILD_TESTS=OFF \
    -DNERB_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target nerb nerb-acceptance
  for program in nerb nerb-acceptance; do
    check_macho "$build/bin/$program" $arch
  done
  echo "macos: $arch built in $((SECONDS - arch_started)) s"
done
echo "macos: leg took $((SECONDS - started)) s"
