# Front door: every target installs what it needs and is missing (the parts
# of scripts/install-deps.sh), then builds with CMake. Building, installing
# and running the program need only the compiler, CMake and the libraries;
# the test, fuzzing, Windows and packaging tools come with the targets that
# use them, and all of them with make test.
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
WINDOWS_BUILD := build-windows
# The end-to-end tests built for Linux and run against the Windows program.
WINE_BUILD := build-wine
TSAN_BUILD := build-tsan
# The tests in build/ and build-windows/: left to CMake (built where
# googletest is installed, or as the tree was configured) unless the target
# needs them (TESTS=ON).
TESTS ?=
TESTS_OPTION = $(if $(TESTS),-DDUNERISE_TESTS=$(TESTS))
# Every build made here treats warnings as errors; a plain cmake build does not.
STRICT := -DDUNERISE_WERROR=ON
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 30

PREFIX ?= /usr/local

# The shared test data, when DUNERISE_TESTDATA names its folder (.ci/run does
# where it is beside the checkout): the tests that need it then fail rather
# than skip, and make test stops at once when the folder is missing. Made
# absolute, as the tests run in folders of their own.
ifneq ($(DUNERISE_TESTDATA),)
export DUNERISE_TESTDATA := $(abspath $(DUNERISE_TESTDATA))
endif
define check-testdata
	@if [ -n "$$DUNERISE_TESTDATA" ] && [ ! -d "$$DUNERISE_TESTDATA" ]; then \
	  echo "DUNERISE_TESTDATA names $$DUNERISE_TESTDATA, which is not a folder" >&2; exit 1; fi
endef
# The builds whose last test run the line of skipped tests covers.
TESTED_BUILDS = $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(WINDOWS_BUILD) $(WINE_BUILD)

.PHONY: all build blender-addon build-asan build-tsan build-fuzz windows windows-test test unit-test tsan-test demo bench fuzz fuzz-smoke install package package-test clean

all: build

build:
	@bash scripts/install-deps.sh $(if $(filter ON,$(TESTS)),test)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TESTS_OPTION) $(STRICT)
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	@bash scripts/install-deps.sh test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDUNERISE_SANITIZE=ON -DDUNERISE_TESTS=ON -DDUNERISE_BENCH=OFF $(STRICT)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-tsan:
	@bash scripts/install-deps.sh test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DDUNERISE_THREAD_SANITIZER=ON -DDUNERISE_TESTS=ON -DDUNERISE_BENCH=OFF $(STRICT)
	cmake --build $(TSAN_BUILD) -j $(JOBS)

# The Blender add-on as Blender's "Install add-on" takes it: $(BUILD)/dunerise_height.zip.
blender-addon: build
	cmake --build $(BUILD) --target blender_addon

# libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer; clang only.
# They link libjpeg-turbo built from Debian's source with the same
# instrumentation (kept in $(FUZZ_BUILD)/deps).
build-fuzz:
	@bash scripts/install-deps.sh fuzz
	JOBS=$(JOBS) bash scripts/build-fuzz-deps.sh $(FUZZ_BUILD)
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DDUNERISE_FUZZ=ON -DDUNERISE_JPEG_ROOT=$(CURDIR)/$(FUZZ_BUILD)/deps -DDUNERISE_SPNG_ROOT=$(CURDIR)/$(FUZZ_BUILD)/deps -DDUNERISE_DEFLATE_ROOT=$(CURDIR)/$(FUZZ_BUILD)/deps -DDUNERISE_SQUISH_ROOT=$(CURDIR)/$(FUZZ_BUILD)/deps -DDUNERISE_TESTS=OFF -DDUNERISE_BENCH=OFF $(STRICT)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# dunerise.exe and its zip, cross-built with MinGW-w64 against libjpeg-turbo
# and minizip built from Debian's sources (kept in $(WINDOWS_BUILD)/deps).
windows:
	@bash scripts/install-deps.sh windows $(if $(filter ON,$(TESTS)),windows-test)
	JOBS=$(JOBS) bash scripts/build-windows-deps.sh $(WINDOWS_BUILD)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DDUNERISE_WINDOWS_DEPS=$(CURDIR)/$(WINDOWS_BUILD)/deps -DDUNERISE_BENCH=OFF $(TESTS_OPTION) $(STRICT)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The unit and end-to-end tests in both builds (the relaxation kernels of
# every processor among them, each build holding all of them), again under
# ThreadSanitizer, the Windows program's tests, then every fuzz target for a
# short while, so that a regression a fuzzer finds quickly fails the run. It
# ends with a line naming every test that was skipped, and why.
test:
	$(check-testdata)
	@bash scripts/install-deps.sh all
	$(MAKE) unit-test
	$(MAKE) tsan-test
	$(MAKE) windows-test
	$(MAKE) fuzz-smoke
	$(MAKE) package-test
	@bash scripts/skipped_tests.sh $(TESTED_BUILDS)

unit-test: build-asan
	$(check-testdata)
	$(MAKE) build TESTS=ON
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE windows
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@bash scripts/skipped_tests.sh $(BUILD) $(ASAN_BUILD)

tsan-test: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

# Under wine (in a prefix of its own in $(WINDOWS_BUILD)): the platform-neutral
# unit tests cross-built into one program, which also makes the prefix, then
# the end-to-end tests against dunerise.exe, built in a Release tree of their
# own so that build/ stays as it was configured.
windows-test:
	@bash scripts/install-deps.sh windows-test
	$(MAKE) windows TESTS=ON
	cmake -S . -B $(WINE_BUILD) -DCMAKE_BUILD_TYPE=Release -DDUNERISE_TESTS=ON -DDUNERISE_BENCH=OFF \
	  -DDUNERISE_WINDOWS_PROGRAM=$(CURDIR)/$(WINDOWS_BUILD)/dunerise.exe $(STRICT)
	cmake --build $(WINE_BUILD) -j $(JOBS) --target dunerise_wine_tests
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure
	# One wine server kept for the whole parallel run, rather than one started
	# and stopped around each program: under load a program now and then came
	# back with no output at all.
	WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wineprefix $$(command -v wineserver || echo /usr/lib/wine/wineserver) -p60
	ctest --test-dir $(WINE_BUILD) --output-on-failure -j $(JOBS) -L windows

# Every fuzz target for FUZZ_SECONDS (side by side), or SMOKE_SECONDS.
fuzz: build-fuzz
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: build-fuzz
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(SMOKE_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the program and its manual page, made by CPack in $(BUILD).
package: build
	@bash scripts/install-deps.sh package
	cd $(BUILD) && cpack

# The installed tree, the manual page and the package, checked.
package-test: build
	@bash scripts/install-deps.sh package-test
	bash scripts/package_test.sh $(BUILD)

# The build is quiet: its output comes out in full only when it fails.
demo:
	@bash scripts/install-deps.sh
	@echo "Building $(BUILD)/dunerise ..."
	@log=$$(mktemp) && if $(MAKE) --no-print-directory build >"$$log" 2>&1; then rm -f "$$log"; \
	  else cat "$$log" >&2; rm -f "$$log"; echo "The build failed: its output is above." >&2; exit 1; fi
	@bash scripts/demo.sh $(BUILD)/dunerise

bench:
	@bash scripts/install-deps.sh test
	$(MAKE) build
	bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD) $(WINE_BUILD)
