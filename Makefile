# The front doors: `make demo` runs the demonstration, `make test` builds and
# runs every test (normal build, then the sanitizer build, then the fuzzers).
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: all setup build test test-debug test-asan fuzz demo bench install clean

all: build

setup:
	@scripts/setup

build: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

test: setup
	$(MAKE) --no-print-directory test-debug
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory fuzz

test-debug:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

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
