# Front door: `make demo` rebuilds the bundled example, `make test` runs the tests.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build setup demo test test-sanitize test-tsan bench fuzz clean

all: build

setup:
	@bash scripts/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The demo needs only the program, not the tests and benchmarks.
demo: setup
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target rebuilder
	@bash scripts/demo $(BUILD)/rebuilder

test: setup
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DREBUILDER_SANITIZE=ON -DREBUILDER_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The engine's tests, and those of the worker pool it runs on, under
# ThreadSanitizer.
test-tsan: setup
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DREBUILDER_TSAN=ON -DREBUILDER_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target engine_tests base_tests
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L '^(engine|base)_tests$$'

# Benchmarks at real MAME scale (CI does not run them): Debian's mame gives
# the full -listxml, bench/mame_scale.py makes the collections from it and
# measures every run beside its floor. Its work folder (collections, logs,
# results) is BENCH_WORK, outside the repository; BENCH_ARGS passes options
# on, e.g. BENCH_ARGS='--sizes 1000,5000 --repeats 1'.
BENCH_WORK ?= /var/tmp/rebuilder-bench
bench:
	@bash scripts/setup mame
	@$(MAKE) --no-print-directory build
	python3 bench/mame_scale.py --build $(BUILD) --work $(BENCH_WORK) $(BENCH_ARGS)

# Each fuzz target for FUZZ_SECONDS, under AddressSanitizer and UBSan
# (clang and libFuzzer); a crash fails and its input is kept (fuzz/run).
FUZZ_SECONDS ?= 60
fuzz: setup
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DREBUILDER_FUZZ=ON
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz
