# Each target does the whole set-up on a fresh machine: packages, configure, build, then its work.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DQOR_WERROR=ON
endif

.PHONY: all deps build test layers run test-asan test-tsan bench bench-smoke fuzz clean format format-check lint

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build layers
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every include of the tree runs down the house's floors, and the GL function list matches the Khronos headers.
layers:
	python3 scripts/check-layers.py
	python3 scripts/gen-gles-list.py --check

run: build
	scripts/run-sample.sh $(BUILD) hello

build-asan/build.ninja: | deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=address,undefined $(CMAKE_FLAGS)

test-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

build-tsan/build.ninja: | deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE=thread $(CMAKE_FLAGS)

test-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -L 'concurrency|integration'

# The benchmarks are measured on an -O3 build of their own. `make bench` runs every benchmark beside its
# reference and prints each pair's ratio, one column per run: BENCH_RUNS runs, each with BENCH_ARGS (for
# the published figures: BENCH_RUNS=3 BENCH_ARGS="--benchmark_repetitions=5 --benchmark_report_aggregates_only=true").
BENCH_BUILD ?= build-bench
BENCH_RUNS ?= 1
BENCH_ARGS ?=

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qor_bench
	rm -f $(BENCH_BUILD)/bench-run-*.json
	for i in $$(seq 1 $(BENCH_RUNS)); do \
	  $(BENCH_BUILD)/qor_bench $(BENCH_ARGS) --benchmark_out=$(BENCH_BUILD)/bench-run-$$i.json \
	    --benchmark_out_format=json || exit 1; \
	done
	python3 scripts/bench-ratios.py $$(ls $(BENCH_BUILD)/bench-run-*.json | sort -V)

# CI: the whole benchmark binary once with a tiny minimum time, so that a benchmark that hangs (the time
# limit) or reports an error (the ratio script's exit status) fails.
bench-smoke: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qor_bench
	timeout 1200 $(BENCH_BUILD)/qor_bench --benchmark_min_time=0.01 \
	  --benchmark_out=$(BENCH_BUILD)/bench-smoke.json --benchmark_out_format=json
	python3 scripts/bench-ratios.py $(BENCH_BUILD)/bench-smoke.json

# libFuzzer under clang with AddressSanitizer/UBSan; the libraries the targets link carry coverage counters.
# Every target runs for FUZZ_SECONDS at the same time; findings go to build-fuzz/artifacts/<target>/.
FUZZ_SECONDS ?= 60
build-fuzz/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQOR_SANITIZE=address,undefined -DQOR_LIBFUZZER=ON

fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	fuzz/run-all.sh build-fuzz $(FUZZ_SECONDS)

# The formatter the dependencies pin; every C and C++ file the repository tracks.
CLANG_FORMAT ?= clang-format-14
FORMAT_FILES = $(shell git ls-files '*.c' '*.cpp' '*.h')

format: deps
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check: deps
	$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_FILES)

# clang-tidy with the checks of .clang-tidy over every file of the repository that the build compiles, JOBS at a
# time, from the normal build's compile database: configuring is enough (no file is generated before compiling),
# and the build.ninja step configures again only when a file was added or removed. Silent when clean.
CLANG_TIDY ?= clang-tidy-14

lint: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) --target build.ninja >/dev/null
	@python3 scripts/lint.py --build $(BUILD) --jobs $(JOBS) --clang-tidy $(CLANG_TIDY)

clean:
	rm -rf build build-asan build-tsan build-fuzz $(BENCH_BUILD)
