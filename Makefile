# The commands a newcomer needs. Every target first installs what the machine
# lacks (scripts/install-deps.sh), then configures and builds with CMake and
# Ninja.

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# Tests get a private X display and never touch the user's.
export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz format format-check clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The recorder on its built-in demo camera, recording below $(BUILD)/demo-home
# until Ctrl+C or "Выход": in its window when the machine has a display,
# headless otherwise. The tests' off-screen platform set above is not passed
# on (one set by the caller is).
RUN_ENV = $(if $(filter file,$(origin QT_QPA_PLATFORM)),env -u QT_QPA_PLATFORM,)
run: build
	@if [ -x $(BUILD)/recorder/app/norvista ]; then \
	  $(RUN_ENV) $(BUILD)/recorder/app/norvista --demo --home $(BUILD)/demo-home; \
	else \
	  echo "Built the shared libraries and tests in $(BUILD)/."; \
	  echo "The recorder program is not part of the tree yet; 'make run' will start it on its demo camera once it is."; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DNORVISTA_SANITIZER=address -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DNORVISTA_SANITIZER=thread -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; done

# Each fuzz target for FUZZ_SECONDS, starting from (and adding to) a scratch
# copy of its corpus; crashes are left in build-fuzz/.
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNORVISTA_FUZZ=ON -DNORVISTA_BUILD_TESTS=ON \
	  -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	@for f in $$(find build-fuzz -name '*_fuzzer' -type f -executable); do \
	  n=$$(basename $$f); mkdir -p build-fuzz/corpus/$$n; \
	  cp -r tests/fuzz/corpus/$$n/. build-fuzz/corpus/$$n/ 2>/dev/null || true; \
	  echo "== $$n ($(FUZZ_SECONDS) s)"; \
	  (cd build-fuzz && $$OLDPWD/$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 corpus/$$n) || exit 1; \
	done

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.hpp')

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build build-asan build-tsan build-fuzz
