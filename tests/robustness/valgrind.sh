#!/usr/bin/env bash
# `make valgrind`: the R tests under `R -d valgrind` against a plain build
# (compiled with -g, without optimisation, so reports point at source lines).
# Fails on any invalid read or write (or other memcheck error) and on any
# definite leak whose stack passes through the package's library; the
# totals, R's own included, are printed either way.
set -euo pipefail
source "$(dirname "$0")/common.sh"

OUT=$BUILD/valgrind
LIB=${VALGRIND_LIB:-/tmp/trilacer-valgrind-lib}
mkdir -p "$OUT"
copy_sources "$OUT/pkg"
printf 'CXX17FLAGS = -g -O0 -Wall\n' >"$OUT/Makevars"
echo "== debug build into $LIB"
install_into "$LIB" "$OUT/pkg" "$OUT/install.log" "$OUT/Makevars"

LOG=$OUT/memcheck.log
echo "== R tests under valgrind (log: $LOG; this takes a few minutes)"
cat >"$OUT/run-tests.R" <<RSCRIPT
testthat::test_dir("$ROOT/tests/testthat", package = "trilacer",
                   load_package = "installed", stop_on_failure = TRUE)
RSCRIPT
status=0
R_LIBS="$LIB" "$R" --vanilla --quiet \
  -d "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite --num-callers=30 --log-file=$LOG" \
  -f "$OUT/run-tests.R" >"$OUT/r-tests.log" 2>&1 || status=$?
tail -4 "$OUT/r-tests.log"
[ "$status" -eq 0 ] || { echo "valgrind: the R tests failed (exit status $status)" >&2; exit 1; }

grep -E "ERROR SUMMARY|definitely lost|indirectly lost" "$LOG" | sed 's/^==[0-9]*== //'
errors=$(grep -oE "ERROR SUMMARY: [0-9]+" "$LOG" | grep -oE "[0-9]+$")
# Every memcheck error block that is not a leak, and every definite leak
# that reaches the package's library.
invalid=$(grep -cE "Invalid (read|write)|uninitialised|Mismatched free|Invalid free" "$LOG" || true)
ours=$(awk '/definitely lost in loss record/ {block = 1; hit = 0; next}
            block && /trilacer\.so/ {hit = 1}
            block && /^==[0-9]+== $/ {if (hit) n++; block = 0}
            END {print n + 0}' "$LOG")
echo "memcheck errors (leaks included): $errors; invalid accesses or uses: $invalid; definite leaks through trilacer.so: $ours"
if [ "$invalid" -ne 0 ] || [ "$ours" -ne 0 ]; then
  grep -E -A25 "Invalid (read|write)|uninitialised|Mismatched free|Invalid free" "$LOG" | head -80 || true
  echo "valgrind: FAILED" >&2
  exit 1
fi
echo "valgrind: no invalid read or write and no definite leak in the package"
