# Porchlight: build, test, demo and benchmarks.  CMake does the work; these are the front doors.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build test test-normal test-asan test-fuzz fuzz fuzz-build demo bench install clean

all: build

build:
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

test: test-normal test-asan test-fuzz

# End-to-end tests find the board generator and the source tree through the environment.
E2E_ENV = PORCHLIGHT_SOURCE_DIR=$(CURDIR)

test-normal: build
	cd build && $(E2E_ENV) PORCHLIGHT_MKBOARD=$(CURDIR)/build/mkboard ctest --output-on-failure -j $(JOBS)

test-asan:
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPORCHLIGHT_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && $(E2E_ENV) PORCHLIGHT_MKBOARD=$(CURDIR)/build-asan/mkboard ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (clang, ASan and UBSan) in build-fuzz, each run on its seed corpus in
# fuzz/corpus/<target>; what a run finds goes to build-fuzz/corpus/<target>, and a crash to
# build-fuzz/crash-*.  make test runs each for a few seconds; make fuzz FUZZ_SECONDS=600 long.
FUZZ_TARGETS = ansi macros display_file settings caller_files info_forms line_editor line_codec \
  session remote_keys user_tab
FUZZ_SECONDS ?= 3
fuzz-build:
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DPORCHLIGHT_FUZZ=ON -DPORCHLIGHT_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=64 build-fuzz/$${t}_fuzz \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/ \
	    build-fuzz/corpus/$$t fuzz/corpus/$$t 2>build-fuzz/$$t.log \
	    || { tail -40 build-fuzz/$$t.log; exit 1; }; \
	  grep -E "stat::number_of_executed_units|stat::new_units_added" build-fuzz/$$t.log; \
	done

test-fuzz: fuzz

demo: build
	@sh demo/run-demo.sh build

bench:
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPORCHLIGHT_TESTS=OFF -DPORCHLIGHT_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@sh bench/run-all.sh build-bench

install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-bench build-fuzz
