#!/usr/bin/env bash
# Makes the installer and the SDK of one version from the two DLL builds:
#   dist.sh <i686 build> <x86-64 build> <output folder> <work folder>
# writes <output>/Tarnix-<version>.msi and <output>/Tarnix-<version>-sdk.zip. Every run
# gives the installer a new product code (the upgrade code never changes).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build32=$1 build64=$2 out=$3 work=$4
mkdir -p "$out" && out=$(cd "$out" && pwd)
python=/usr/bin/python3

for f in "$build32/Tarnix.dll" "$build64/Tarnix.dll" "$build32/idl/Tarnix.tlb" \
         "$build32/idl/Tarnix_h.h" "$build32/idl/Tarnix_i.c"; do
  [ -f "$f" ] || { echo "dist: missing $f" >&2; exit 1; }
done
version=$("$python" "$here/make_wxs.py" --version)
rm -rf "$work"
mkdir -p "$work" && work=$(cd "$work" && pwd)

# The installer. wixl takes its sources relative to the folder it runs in.
"$python" "$here/make_wxs.py" "$root" "$build32/Tarnix.dll" "$build64/Tarnix.dll" "$work/Tarnix.wxs"
msi=$out/Tarnix-$version.msi
rm -f "$msi"
# wixl can report a failed write with exit code 0: the package must exist afterwards.
(cd "$work" && wixl -a x64 Tarnix.wxs -o "$msi")
[ -s "$msi" ] || { echo "dist: wixl wrote no $msi" >&2; exit 1; }
# wixl leaves the DLLs unversioned; give them the version of their version block (the
# one this package is built from), so the installer's file versioning rules apply to
# them. A versioned file carries no content hash. One statement per row: this msibuild
# does not apply a WHERE clause with OR to every matching row.
for id in Tarnix32.dll Tarnix64.dll; do
  msibuild "$msi" -q "UPDATE \`File\` SET \`Version\`='$version', \`Language\`='1033' WHERE \`File\`='$id'"
  msibuild "$msi" -q "DELETE FROM \`MsiFileHash\` WHERE \`File_\`='$id'"
done

# The SDK: both DLLs, the type library, the C/C++ header and GUID definitions, the example.
name=Tarnix-$version-sdk
sdk=$work/$name
mkdir -p "$sdk/bin/x86" "$sdk/bin/x64" "$sdk/include" "$sdk/examples/cpp"
cp "$build32/Tarnix.dll" "$sdk/bin/x86/"
cp "$build64/Tarnix.dll" "$sdk/bin/x64/"
cp "$build32/idl/Tarnix.tlb" "$sdk/"
# The generated files name the interface definition by its build path; give its own name.
for f in Tarnix_h.h Tarnix_i.c; do
  sed '1s|from .*/\(Tarnix\.idl\)|from \1|' "$build32/idl/$f" >"$sdk/include/$f"
done
cp "$root/idl/automation_base.h" "$sdk/include/"
cp "$root/examples/cpp/matrix_client.cpp" "$sdk/examples/cpp/"
sed "s/@VERSION@/$version/g" "$here/sdk-readme.txt" >"$sdk/README.txt"
zip=$out/$name.zip
rm -f "$zip"
(cd "$work" && cmake -E tar cf "$zip" --format=zip "$name")
echo "dist: $msi"
echo "dist: $zip"
