# Each target does the whole set-up on a fresh machine: packages, configure, build, then its work.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DQOR_WERROR=ON
endif

.PHONY: all deps build test layers run test-asan test-tsan bench fuzz clean format format-check

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build layers
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every include of the tree runs down the house's floors.
layers:
	python3 scripts/check-layers.py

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

bench: build
	$(BUILD)/qor_bench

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

clean:
	rm -rf build build-asan build-tsan build-fuzz
