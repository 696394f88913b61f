# The two commands of the README: `make demo` and `make test`.
R ?= R
RSCRIPT ?= Rscript
BUILD ?= build
JOBS ?= 2

.PHONY: demo test deps-demo deps-test install engine-test engine-test-plain \
        engine-test-sanitized r-test register document check clean \
        fuzz fuzz-replay sanitize valgrind

demo: deps-demo install
	$(RSCRIPT) inst/examples/demo.R

test: deps-test engine-test fuzz-replay install r-test

deps-demo:
	bash .ci/install-deps demo

deps-test:
	bash .ci/install-deps test

install:
	$(R) CMD INSTALL --no-test-load --preclean . 

engine-test: engine-test-plain engine-test-sanitized

engine-test-plain:
	cmake -S tests/engine -B $(BUILD)/engine -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build $(BUILD)/engine -j $(JOBS)
	cd $(BUILD)/engine && ctest --output-on-failure -j $(JOBS)

engine-test-sanitized:
	cmake -S tests/engine -B $(BUILD)/engine-sanitized -DCMAKE_BUILD_TYPE=Debug -DTRILACE_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)/engine-sanitized -j $(JOBS)
	cd $(BUILD)/engine-sanitized && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

r-test:
	NOT_CRAN=true $(RSCRIPT) -e 'testthat::test_dir("tests/testthat", package = "trilacer", load_package = "installed", stop_on_failure = TRUE)'

# libFuzzer harnesses (tests/fuzz): `fuzz` runs each for FUZZ_SECONDS and
# merges what it finds into the committed corpus; `fuzz-replay` runs each
# once over that corpus.
FUZZ_SECONDS ?= 600
fuzz:
	$(MAKE) -C tests/fuzz fuzz FUZZ_SECONDS=$(FUZZ_SECONDS)

fuzz-replay:
	$(MAKE) -C tests/fuzz replay

# The R tests against an ASan/UBSan build, and under valgrind (not part of
# `make test`; see tests/robustness).
sanitize:
	bash tests/robustness/sanitize.sh

valgrind:
	bash tests/robustness/valgrind.sh

# Regenerates src/cpp11.cpp, R/cpp11.R, NAMESPACE and man/ (needs roxygen2).
register:
	$(RSCRIPT) -e 'cpp11::cpp_register()'

document: register
	$(RSCRIPT) -e 'roxygen2::roxygenise()'

# The manual is typeset with Times: Debian ships inconsolata only in a 1.4 GB
# font bundle, so R's default monospace font is not asked for.
check:
	bash .ci/install-deps check
	rm -rf trilacer_*.tar.gz trilacer.Rcheck
	$(R) CMD build .
	R_RD4PDF=times,hyper _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --as-cran trilacer_*.tar.gz

clean:
	rm -rf $(BUILD) src/*.o src/*.so trilacer_*.tar.gz trilacer.Rcheck
