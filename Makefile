# The front doors: `make demo` runs the demonstration, `make test` checks the
# include directions and clang-tidy, then builds and runs every test (normal
# build, the AddressSanitizer build, ThreadSanitizer over the concurrency
# tests, the fuzzers, then the Windows programs under Wine). `make check` is
# the quick loop: the debug build and its unit tests. `make package` makes the
# Debian package, `make package-windows` the Windows installer.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# What ThreadSanitizer builds: the target that gathers every test program
# labelled "concurrency" (cmake/RurivoBuild.cmake); `ctest --preset tsan`
# then runs the tests with that label.
TSAN_TARGETS ?= concurrency_tests

# clang-tidy reads the compile commands of a build folder of its own, only
# configured (never built), so that it leaves the test builds alone.
TIDY_BUILD ?= build/tidy
# The project's own sources (tests and benchmarks are not checked).
TIDY_FOLDERS ?= agent platform pos signature tools control doctor
empty :=
space := $(empty) $(empty)

.PHONY: all setup build test check test-debug test-asan test-tsan fuzz test-windows tidy tidy-windows layers \
	format format-check demo bench install clean build-debug package package-windows

all: build

# What each front door installs first (scripts/setup's tiers): the quick
# loop and a plain build do not wait for Wine, Chromium or lintian.
setup:
	@scripts/setup all

build:
	@scripts/setup build
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

test: setup
	$(MAKE) --no-print-directory layers
	$(MAKE) --no-print-directory format-check
	$(MAKE) --no-print-directory tidy
	$(MAKE) --no-print-directory tidy-windows
	$(MAKE) --no-print-directory test-debug
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz
	$(MAKE) --no-print-directory test-windows

build-debug:
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

test-debug: build-debug
	ctest --preset debug -j $(JOBS)

# No sanitizers, no fuzzers, and not the slow tests that drive the real
# programs (label "integration").
check:
	@scripts/setup check
	$(MAKE) --no-print-directory build-debug
	ctest --preset debug -j $(JOBS) -LE integration

test-asan:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --preset tsan -j $(JOBS)

fuzz:
	JOBS=$(JOBS) scripts/run-fuzzers

# The Windows programs (32- and 64-bit, MinGW-w64) under Wine, beside the
# Linux simulators of the debug build (scripts/test-windows).
test-windows:
	JOBS=$(JOBS) scripts/test-windows build/debug

# clang-tidy with .clang-tidy over every source of TIDY_FOLDERS in the compile
# commands; any finding fails. GCC compiles the text tables into CP949 with
# -fexec-charset, which clang does not take: they are read as the UTF-8 they
# are written in.
tidy:
	@command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy is not installed" >&2; exit 1; }
	cmake --preset debug -B $(TIDY_BUILD) >/dev/null
	@set -o pipefail; \
	sed -n 's/^ *"file": "\(.*\)",\{0,1\}$$/\1/p' $(TIDY_BUILD)/compile_commands.json \
	  | grep -E '^$(CURDIR)/($(subst $(space),|,$(strip $(TIDY_FOLDERS))))/' | sort -u \
	  | xargs -r -n 1 -P $(JOBS) clang-tidy -p $(TIDY_BUILD) --quiet --warnings-as-errors='*' \
	      --extra-arg=-fexec-charset=UTF-8 2>&1 \
	  | { grep -v '^[0-9]* warnings\{0,1\} \(and [0-9]* errors\{0,1\} \)\{0,1\}generated\.$$' || true; }

# The naming rule of .clang-tidy over the sources only the Windows build
# compiles (scripts/tidy-windows).
tidy-windows:
	scripts/tidy-windows build/win64 $(JOBS)

# Every C++ file git tracks, as .clang-format lays it out: `make format`
# rewrites them, `make format-check` (in `make test`) names each file that
# differs and fails.
CXX_SOURCES = git ls-files -z -- '*.cpp' '*.h' '*.c' '*.cc'
format:
	$(CXX_SOURCES) | xargs -0 -r clang-format -i

format-check:
	@$(CXX_SOURCES) | xargs -0 -r clang-format --dry-run --Werror 2>&1 | \
	  { grep -E '^[^ ]+: error:' | cut -d: -f1 | sort -u | sed 's/^/format: differs from .clang-format: /'; } ; \
	  $(CXX_SOURCES) | xargs -0 -r clang-format --dry-run --Werror >/dev/null 2>&1 || \
	  { echo "format: run 'make format' to lay the files out as .clang-format says" >&2; exit 1; }

# Includes that go from a lower layer to a higher one (scripts/check-layers),
# and conditions on the operating system or its headers outside the platform
# layer (scripts/check-os-seams).
layers:
	scripts/check-layers
	scripts/check-os-seams

demo: setup build
	scripts/demo build/release

bench: setup build
	scripts/bench build/release

install: build
	scripts/install build/release

# The Debian package (packaging/build-package): a release build of its own
# with Debian's hardening flags, the package in $(PACKAGE_BUILD)/deb, and
# lintian, which must find no error.
PACKAGE_BUILD ?= build/package
package: setup
	packaging/build-package --configure --lint $(PACKAGE_BUILD) $(PACKAGE_BUILD)/deb

# The Windows installer (packaging/windows/build-installer): the 32-bit
# Windows build, then NSIS makes $(PACKAGE_WINDOWS)/rurivo-d1-setup.exe.
# `make package-windows SIGN_CERT=cert.pem SIGN_KEY=key.pem` signs every
# program, DLL and the package with osslsigncode (SIGN_PASS, SIGN_TIMESTAMP
# optional); without them the package is unsigned and the build says so.
PACKAGE_WINDOWS ?= build/package-windows
package-windows: setup
	cmake --preset win32 >/dev/null
	cmake --build build/win32 -j $(JOBS)
	SIGN_CERT='$(SIGN_CERT)' SIGN_KEY='$(SIGN_KEY)' SIGN_PASS='$(SIGN_PASS)' SIGN_TIMESTAMP='$(SIGN_TIMESTAMP)' \
	  packaging/windows/build-installer build/win32 $(PACKAGE_WINDOWS)/rurivo-d1-setup.exe

clean:
	rm -rf build
