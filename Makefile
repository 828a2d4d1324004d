# Pentrel: set-up, build, tests, benchmarks and the demo.
BUILD      ?= build
SAN_BUILD  ?= build-san
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local
# The build tool that CMake runs is a make too: no folder lines from it.
MAKEFLAGS  += --no-print-directory
# A compiler cache, where one is installed, makes rebuilds of other clones cheap.
CCACHE     := $(shell command -v ccache 2>/dev/null)
LAUNCHER   := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE))

.PHONY: setup build test test-fast test-sanitize bench demo run install clean

# Installs the missing Debian packages; quiet when none is missing.
setup:
	@bash scripts/setup.sh

# Configures, with CMake's warnings and without its status messages, and builds.
build: setup
	cmake -S . -B $(BUILD) --log-level=WARNING $(LAUNCHER) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# All suites, then all suites again under AddressSanitizer and UBSan.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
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

bench: build
	bash scripts/bench.sh $(BUILD)
	bash scripts/bench_many.sh $(BUILD)
	bash scripts/bench_export.sh $(BUILD)

demo: build
	bash scripts/demo.sh $(BUILD)

run: build
	$(BUILD)/bin/pentrel $(ARGS)

# The programs, the library with its headers and CMake package, under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
