#!/usr/bin/env bash
# `make sanitize`: the package built with AddressSanitizer and
# UndefinedBehaviorSanitizer as CRAN's sanitizer checks build it (g++
# -fsanitize=address,undefined -fno-omit-frame-pointer), the R tests run
# against it, and the results of a fixed set of inputs compared byte for byte
# with those of the plain build (and of a second plain run).
set -euo pipefail
source "$(dirname "$0")/common.sh"

OUT=$BUILD/sanitize
PLAIN_LIB=${PLAIN_LIB:-/tmp/trilacer-plain-lib}
SAN_LIB=${SAN_LIB:-/tmp/trilacer-sanitize-lib}
mkdir -p "$OUT"
copy_sources "$OUT/pkg"

echo "== plain build into $PLAIN_LIB"
install_into "$PLAIN_LIB" "$OUT/pkg" "$OUT/install-plain.log"

echo "== sanitized build into $SAN_LIB"
SAN="-fsanitize=address,undefined -fno-omit-frame-pointer"
cat >"$OUT/Makevars" <<MAKEVARS
CXX17 = g++ $SAN
CXX17FLAGS = -g -O1 -Wall
LDFLAGS = $SAN
MAKEVARS
install_into "$SAN_LIB" "$OUT/pkg" "$OUT/install-sanitize.log" "$OUT/Makevars"
grep -q -- "-fsanitize=address" "$OUT/install-sanitize.log" ||
  { echo "the sanitizer flags did not reach the compiler" >&2; exit 1; }

# R itself is not instrumented, so the ASan runtime must be loaded first.
# Leaks are left to `make valgrind`: R keeps much of its heap to the end.
LIBASAN=$(g++ -print-file-name=libasan.so)
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== R tests against the sanitized build (log: $OUT/r-tests.log)"
status=0
LD_PRELOAD="$LIBASAN" R_LIBS="$SAN_LIB" r_tests >"$OUT/r-tests.log" 2>&1 || status=$?
tail -5 "$OUT/r-tests.log"
if [ "$status" -ne 0 ] || grep -qE "runtime error|AddressSanitizer|LeakSanitizer" "$OUT/r-tests.log"; then
  grep -E -A20 "runtime error|AddressSanitizer" "$OUT/r-tests.log" | head -60 || true
  echo "sanitize: FAILED (exit status $status)" >&2
  exit 1
fi

echo "== determinism: fixed inputs, plain (twice) and sanitized"
digest_of "$PLAIN_LIB" "$OUT/results-plain-1.rds"
digest_of "$PLAIN_LIB" "$OUT/results-plain-2.rds"
LD_PRELOAD="$LIBASAN" digest_of "$SAN_LIB" "$OUT/results-sanitized.rds" 2>"$OUT/digest-sanitized.log" ||
  { cat "$OUT/digest-sanitized.log"; exit 1; }
sums=$(cd "$OUT" && md5sum results-plain-1.rds results-plain-2.rds results-sanitized.rds)
echo "$sums"
if [ "$(echo "$sums" | cut -d' ' -f1 | sort -u | wc -l)" -ne 1 ]; then
  echo "sanitize: the results differ between runs or builds" >&2
  exit 1
fi
echo "sanitize: no sanitizer report; results byte-identical across runs and builds"
