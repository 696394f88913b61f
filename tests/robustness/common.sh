# Shared by sanitize.sh and valgrind.sh: a private copy of the package sources
# (so that no object file of a special build lands in src/) and installs into
# private library directories.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$ROOT/build}
R=${R:-R}
RSCRIPT=${RSCRIPT:-Rscript}

# copy_sources DIR: the package tree without builds, git data or objects.
copy_sources() {
  rm -rf "$1" && mkdir -p "$1"
  (cd "$ROOT" && tar --exclude=./build --exclude=./.git --exclude=./tests/fuzz/build \
    --exclude='./src/*.o' --exclude='./src/*.so' --exclude='./trilacer.Rcheck' -cf - .) |
    tar -C "$1" -xf -
}

# install_into LIB SRC LOG [MAKEVARS]: R CMD INSTALL, with MAKEVARS (a file)
# standing in for the user's ~/.R/Makevars when given.
install_into() {
  local lib=$1 src=$2 log=$3 makevars=${4:-/dev/null}
  rm -rf "$lib" && mkdir -p "$lib"
  if ! R_MAKEVARS_USER="$makevars" "$R" CMD INSTALL --no-test-load --preclean -l "$lib" "$src" >"$log" 2>&1; then
    tail -40 "$log"
    echo "installing into $lib failed; see $log" >&2
    exit 1
  fi
}

# digest_of LIB OUT: the digest of the fixed inputs' results with that build.
digest_of() {
  R_LIBS="$1" "$RSCRIPT" "$ROOT/tests/robustness/digest.R" "$2"
}

# r_tests: the testthat suite against the package found first in R_LIBS.
r_tests() {
  "$RSCRIPT" -e 'testthat::test_dir("'"$ROOT"'/tests/testthat", package = "trilacer", load_package = "installed", stop_on_failure = TRUE)'
}
