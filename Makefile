# Front door: every target installs what is missing, then builds with CMake.
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
WINDOWS_BUILD := build-windows
TSAN_BUILD := build-tsan
# Every build made here treats warnings as errors; a plain cmake build does not.
STRICT := -DDUNERISE_WERROR=ON
FUZZ_SECONDS ?= 300
SMOKE_SECONDS ?= 30
# The relaxation paths of other processors: the two-lane kernel, and its
# lanes as plain pairs. They build and run only the solver's tests.
KERNEL_BUILDS := build-two-lane build-plain-pairs
build-two-lane_OPTIONS := -DDUNERISE_TWO_LANE_KERNEL=ON
build-plain-pairs_OPTIONS := -DDUNERISE_PLAIN_PAIRS=ON
SOLVER_TESTS := multigrid_test pipelined_relaxation_test normals_to_depth_test parallel_solver_test

PREFIX ?= /usr/local

.PHONY: all deps build build-asan build-tsan build-fuzz $(KERNEL_BUILDS) windows windows-test test unit-test tsan-test kernel-test demo bench fuzz fuzz-smoke install package package-test clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(STRICT)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DDUNERISE_SANITIZE=ON -DDUNERISE_BENCH=OFF $(STRICT)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

build-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DDUNERISE_THREAD_SANITIZER=ON -DDUNERISE_BENCH=OFF $(STRICT)
	cmake --build $(TSAN_BUILD) -j $(JOBS)

$(KERNEL_BUILDS): deps
	cmake -S . -B $@ -DCMAKE_BUILD_TYPE=Release -DDUNERISE_BENCH=OFF $($@_OPTIONS) $(STRICT)
	cmake --build $@ -j $(JOBS) --target $(SOLVER_TESTS)

# libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer; clang only.
# They link libjpeg-turbo built from Debian's source with the same
# instrumentation (kept in $(FUZZ_BUILD)/deps).
build-fuzz: deps
	JOBS=$(JOBS) bash scripts/build-fuzz-deps.sh $(FUZZ_BUILD)
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DDUNERISE_FUZZ=ON -DDUNERISE_JPEG_ROOT=$(CURDIR)/$(FUZZ_BUILD)/deps -DDUNERISE_SPNG_ROOT=$(CURDIR)/$(FUZZ_BUILD)/deps -DDUNERISE_TESTS=OFF -DDUNERISE_BENCH=OFF $(STRICT)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# dunerise.exe and its zip, cross-built with MinGW-w64 against libjpeg-turbo
# and minizip built from Debian's sources (kept in $(WINDOWS_BUILD)/deps).
windows: deps
	JOBS=$(JOBS) bash scripts/build-windows-deps.sh $(WINDOWS_BUILD)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DDUNERISE_WINDOWS_DEPS=$(CURDIR)/$(WINDOWS_BUILD)/deps -DDUNERISE_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The unit and end-to-end tests in both builds, again under ThreadSanitizer,
# the solver's tests on the other relaxation paths, the Windows program's
# tests, then every fuzz target for a short while, so that a regression a
# fuzzer finds quickly fails the run.
test: unit-test
	$(MAKE) tsan-test
	$(MAKE) kernel-test
	$(MAKE) windows-test
	$(MAKE) fuzz-smoke
	$(MAKE) package-test

unit-test: build build-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE windows
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

tsan-test: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

kernel-test: $(KERNEL_BUILDS)
	for build in $(KERNEL_BUILDS); do \
	  ctest --test-dir $$build --output-on-failure -j $(JOBS) -E '_NOT_BUILT$$' || exit 1; \
	done

# Under wine (in a prefix of its own in $(WINDOWS_BUILD)): the platform-neutral
# unit tests cross-built into one program, which also makes the prefix, then
# the end-to-end tests of the Release build against dunerise.exe.
windows-test: windows build
	cmake -S . -B $(BUILD) -DDUNERISE_WINDOWS_PROGRAM=$(CURDIR)/$(WINDOWS_BUILD)/dunerise.exe
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L windows

# Every fuzz target for FUZZ_SECONDS (side by side), or SMOKE_SECONDS.
fuzz: build-fuzz
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-smoke: build-fuzz
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(SMOKE_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the program and its manual page, made by CPack in $(BUILD).
package: build
	cd $(BUILD) && cpack

# The installed tree, the manual page and the package, checked.
package-test: build
	@bash scripts/install-deps.sh package
	bash scripts/package_test.sh $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)/dunerise

bench: build
	bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(KERNEL_BUILDS) $(WINDOWS_BUILD)
