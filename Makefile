# Porchlight: build, test, demo and benchmarks.  CMake does the work; these are the front doors.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: all build test test-normal test-asan demo bench install clean

all: build

build:
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

test: test-normal test-asan

# End-to-end tests find the board generator and the source tree through the environment.
E2E_ENV = PORCHLIGHT_SOURCE_DIR=$(CURDIR)

test-normal: build
	cd build && $(E2E_ENV) PORCHLIGHT_MKBOARD=$(CURDIR)/build/mkboard ctest --output-on-failure -j $(JOBS)

test-asan:
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPORCHLIGHT_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && $(E2E_ENV) PORCHLIGHT_MKBOARD=$(CURDIR)/build-asan/mkboard ASAN_OPTIONS=detect_leaks=0 \
	  ctest --output-on-failure -j $(JOBS)

demo: build
	@sh demo/run-demo.sh build

bench:
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPORCHLIGHT_TESTS=OFF -DPORCHLIGHT_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@sh bench/run-all.sh build-bench

install: build
	cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-bench
