#!/bin/sh
# compare_results.sh <record of the i686 build> <record of the x86-64 build>
# Both builds ran the same DLL tests; every call must have left the same codes, scalars
# (to the bit), array cells and trace bytes.
set -u
a=$1 b=$2
for f in "$a" "$b"; do
  [ -s "$f" ] || { echo "no record: $f (run the tests of both builds first: ./run test)"; exit 1; }
done
calls=$(wc -l <"$a")
if cmp -s "$a" "$b"; then
  echo "identical: $calls calls"
  exit 0
fi
echo "the builds differ (i686 <, x86-64 >); first differences:"
diff "$a" "$b" | head -n 20 | cut -c1-400
exit 1
