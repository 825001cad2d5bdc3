# The front doors: `make demo` runs the demonstration, `make test` builds and
# runs every test (normal build, the AddressSanitizer build, ThreadSanitizer
# over the concurrency tests, then the fuzzers).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# The test programs whose threads ThreadSanitizer checks (label "concurrency").
TSAN_TARGETS ?= terminal_link_tests nms_probe_tests platform_core_tests tools_varnik_pos_order_tests

.PHONY: all setup build test test-debug test-asan test-tsan fuzz demo bench install clean

all: build

setup:
	@scripts/setup

build: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

test: setup
	$(MAKE) --no-print-directory test-debug
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz

test-debug:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --preset tsan

fuzz:
	scripts/run-fuzzers

demo: build
	scripts/demo build/release

bench: build
	scripts/bench build/release

install: build
	scripts/install build/release

clean:
	rm -rf build
