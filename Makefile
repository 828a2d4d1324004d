# Pentrel: set-up, build, tests, benchmarks and the demo.
BUILD      ?= build
SAN_BUILD  ?= build-san
FUZZ_BUILD ?= build-fuzz
WIN_BUILD  ?= build-windows
# Seconds each fuzz harness runs in make fuzz.
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
# The build tool that CMake runs is a make too: no folder lines from it.
MAKEFLAGS  += --no-print-directory
# A compiler cache, where one is installed, makes rebuilds of other clones cheap.
CCACHE     := $(shell command -v ccache 2>/dev/null)
LAUNCHER   := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE))

.PHONY: setup build test test-fast test-sanitize test-windows windows fuzz bench demo run install clean

# Installs the missing Debian packages; quiet when none is missing.
setup:
	@bash scripts/setup.sh

# Configures, with CMake's warnings and without its status messages, and builds.
build: setup
	cmake -S . -B $(BUILD) --log-level=WARNING $(LAUNCHER) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# All suites, the Windows programs and suites under Wine, then all suites
# again under AddressSanitizer and UBSan.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-windows
	$(MAKE) --no-print-directory test-sanitize

test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: setup
	cmake -S . -B $(SAN_BUILD) --log-level=WARNING -DCMAKE_BUILD_TYPE=Debug -DPENTREL_SANITIZE=ON $(LAUNCHER) $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows programs cross-built with MinGW-w64 into WIN_BUILD, and
# dist/pentrel-<version>-windows-x86_64.zip.
windows: setup
	bash scripts/windows.sh $(WIN_BUILD)

# The Windows build with its suites, run under Wine through CTest, and the
# Windows programs compared with the Linux ones on the same inputs. Without
# MinGW-w64 or Wine: one line saying so. The Wine prefix is made before the
# suites start two at a time. A suite that fails under Wine runs once more:
# one run in six here failed a suite once, and the same suite never again in
# repeated runs, which points at the emulation rather than the code.
test-windows: build
	@if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then \
	  echo "test-windows: skipped (MinGW-w64 or Wine is not installed; make setup installs them)"; \
	else \
	  set -e; start=$$(date +%s); \
	  bash scripts/windows.sh $(WIN_BUILD) -DPENTREL_BUILD_TESTS=ON; \
	  WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true; \
	  WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix WINEDEBUG=-all wineserver -p 2>/dev/null || true; \
	  ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2; \
	  bash scripts/compare-windows.sh $(BUILD) $(WIN_BUILD); \
	  WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix wineserver -k 2>/dev/null || true; \
	  echo "test-windows: $$(( $$(date +%s) - start )) s"; \
	fi

# The libFuzzer harnesses of fuzz/, built with clang under ASan + UBSan
# (without the window), each run for FUZZ_SECONDS on a copy of its corpus.
fuzz: setup
	@command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed (package clang); make test replays the corpora" >&2; exit 1; }
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) --log-level=WARNING -DPENTREL_FUZZ=ON \
	  -DPENTREL_BUILD_TESTS=OFF -DPENTREL_BUILD_BENCH=OFF -DPENTREL_BUILD_PYTHON=OFF \
	  -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LAUNCHER)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The benchmarks, one script per area (scripts/bench_<area>.sh). A quick
# look: make bench BENCH_AREAS=convert BENCH_ROUNDS=3 BENCH_LARGE=0; against
# another build in the same rounds: BENCH_COMPARE=path/to/its/build.
bench: build
	bash scripts/bench.sh $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)

run: build
	$(BUILD)/bin/pentrel $(ARGS)

# The programs, the library with its headers and CMake package, under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD) dist
