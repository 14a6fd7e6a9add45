# The commands a newcomer needs. Every target first installs what the machine
# lacks (scripts/install-deps.sh), then configures and builds with CMake and
# Ninja. `make run` and `make build` install only what building and running
# the programs needs, and a tree they configure leaves the tests and
# benchmarks out; `make test` (and every target that builds tests or
# benchmarks) installs the test tools too and turns them on in the tree.

BUILD      ?= build
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
# Tests get a private X display and never touch the user's.
export QT_QPA_PLATFORM ?= offscreen

.PHONY: all deps deps-test configure build test-tree install package run test test-asan test-tsan sanitize-asan sanitize-tsan thread-safety soak bench bench-peers fuzz fuzz-long format format-check clean

all: build

deps:
	@./scripts/install-deps.sh build

deps-test:
	@./scripts/install-deps.sh test

# A new tree holds the programs only. One that the tests have turned on
# keeps them: `make build` then builds them too (their tools are there).
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DNORVISTA_BUILD_TESTS=OFF -DNORVISTA_BUILD_BENCH=OFF $(CMAKE_ARGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The tree with its tests and benchmarks, built with warnings as errors
# (NORVISTA_WERROR, off in a tree configured by hand), so a warning fails CI
# rather than piling up. CMAKE_ARGS come last, so a sanitizer tree can still
# leave the benchmarks out. A tree configured before keeps its generator.
test-tree: deps-test
	cmake -S . -B $(BUILD) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-G Ninja) -DNORVISTA_BUILD_TESTS=ON -DNORVISTA_BUILD_BENCH=ON -DNORVISTA_WERROR=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The Debian package norvista_<version>_<arch>.deb in $(BUILD)/, made by
# CPack from what `cmake --install` installs.
package: build
	@./scripts/install-deps.sh package
	cmake --build $(BUILD) --target package

# What the package holds, installed below PREFIX (default: the configured
# prefix, /usr/local); DESTDIR stages it below another root.
PREFIX ?=
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

# The recorder on its built-in demo camera, recording below $(BUILD)/demo-home
# until Ctrl+C or "Выход": in its window when the machine has a display,
# headless otherwise. The tests' off-screen platform set above is not passed
# on (one set by the caller is). A tree that holds no program where the
# build puts it (one configured by hand with another layout) is named and
# fails the target.
RUN_ENV = $(if $(filter file,$(origin QT_QPA_PLATFORM)),env -u QT_QPA_PLATFORM,)
run: build
	@if [ -x $(BUILD)/recorder/app/norvista ]; then \
	  $(RUN_ENV) $(BUILD)/recorder/app/norvista --demo --home $(BUILD)/demo-home; \
	else \
	  echo "No recorder program at $(BUILD)/recorder/app/norvista after the build: this tree keeps its programs elsewhere (configured by hand?)." >&2; \
	  echo "Start it from there, or give it a tree of its own: make run BUILD=build-run" >&2; \
	  exit 1; \
	fi

test: test-tree
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_ARGS="-DNORVISTA_SANITIZER=address -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_ARGS="-DNORVISTA_SANITIZER=thread -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"

bench: test-tree
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true || exit 1; done

# What CI runs under the sanitizers, each in a tree of its own. The address
# and undefined-behaviour build runs the unit and network tests; the
# reliability tests stay out, since they measure the recorder's memory and
# time, which the sanitizer changes. The thread-sanitizer build builds and
# runs only the tests of the modules that run threads (stream readers, HTTP
# and RTSP, scene remover and recording, command sender, notifier, camera,
# titles client);
# the tests of targets it does not build show as *_NOT_BUILT and are left
# out. Any sanitizer report fails its test. Both build with warnings as errors.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
RELIABILITY_TESTS = ^(FaultMatrix|RtspRig|RecorderKill|DiskFull|Soak)\.
TSAN_TARGETS = stream_unit_tests stream_reader_tests stream_camera_tests stream_peer_tests \
  recording_control_tests recording_remover_tests recording_scene_tests control_tests \
  common_notifier_tests camera_tests titles_tests titles_net_tests web_tests player_logic_tests \
  stream_rtsp_tests camera_rtsp_tests
sanitize-asan: deps-test
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DNORVISTA_SANITIZER=address -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
	  -DNORVISTA_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -L 'unit|net' -E '$(RELIABILITY_TESTS)'

sanitize-tsan: deps-test
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DNORVISTA_SANITIZER=thread -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
	  -DNORVISTA_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600 -E '_NOT_BUILT$$|^fuzz_replay\.|^rings\.'

# The lock annotations (common/ThreadAnnotations.h) checked by clang's
# -Wthread-safety, as errors, in the libraries that hold the annotated
# classes: the notifier (common), the stream readers, the scene remover
# (recording) and the command sender (control). Their own tree; nothing else
# is built, so it takes a minute or two.
TSA_BUILD ?= build-tsa
TSA_TARGETS = norvista_common norvista_stream norvista_stream_rtsp norvista_recording norvista_control
thread-safety: deps-test
	cmake -S . -B $(TSA_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DNORVISTA_THREAD_SAFETY=ON -DNORVISTA_WERROR=ON -DNORVISTA_BUILD_TESTS=OFF -DNORVISTA_BUILD_BENCH=OFF \
	  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(TSA_BUILD) -j $(JOBS) --target $(TSA_TARGETS)

# The long tiers of the reliability tests: the fault matrix, 500 rounds of
# killing the recorder, the full disk and a 15-minute soak run, with their
# figures (rounds survived, memory slope) in the output. NORVISTA_SOAK_SECONDS
# and NORVISTA_KILL_ROUNDS set other lengths.
soak: test-tree
	cd $(BUILD) && NORVISTA_SOAK=1 ctest -V -j $(JOBS) -R '$(RELIABILITY_TESTS)'

# The recorder side by side with Debian's motion (installed when missing) and
# TurboJPEG's whole and 1/8-scale decoding floors, against the same fake
# cameras on 127.0.0.1 serving noisy frames made once with ffmpeg (cached in
# $(BUILD)/bench-frames): 8 cameras at 640x480, 1280x720 and 1920x1080 with
# exact and fast motion analysis, recording alone, 64 and 32 cameras under
# load, the shutdown of 64; a summary table against the targets at the end.
# PEERS_SECONDS per measured window, PEERS_RUNS runs (medians); about 12
# minutes in all with the defaults for HTTP cameras, then about 6 for RTSP
# cameras (scripts/bench-peers-rtsp.py, which ignores the options it does not
# have). PEERS_ARGS=--quick for a sanity run.
PEERS_SECONDS ?= 5
PEERS_RUNS ?= 3
PEERS_ARGS ?=
bench-peers: test-tree
	/usr/bin/python3 scripts/bench-peers.py $(BUILD) --seconds $(PEERS_SECONDS) --runs $(PEERS_RUNS) $(PEERS_ARGS)
	/usr/bin/python3 scripts/bench-peers-rtsp.py $(BUILD) --seconds $(PEERS_SECONDS) --runs $(PEERS_RUNS) $(PEERS_ARGS)

# Each fuzz target for FUZZ_SECONDS (`make fuzz`), or up to FUZZ_RUNS
# executions (`make fuzz-long`, ten million by default, several hours on
# one core), starting from (and adding to) a scratch copy of its corpus;
# crashes are left in $(FUZZ_BUILD)/. The targets run one after the other on
# one core. The summary ($(FUZZ_BUILD)/fuzz-summary.txt) gives per target the
# executions, the coverage libFuzzer reached at the end (cov: edges, ft:
# features) and the time taken. FUZZ_ARGS adds libFuzzer options. The
# ordinary test run replays the corpora.
FUZZ_SECONDS ?= 60
FUZZ_RUNS    ?= 10000000
FUZZ_ARGS    ?=
FUZZ_BUILD   ?= build-fuzz
FUZZ_TARGETS ?= stream_parser_fuzzer jpeg_fuzzer bitmap_fuzzer ini_fuzzer titles_fuzzer scene_fuzzer annexb_fuzzer video_scene_fuzzer
fuzz: FUZZ_LIMIT = -max_total_time=$(FUZZ_SECONDS)
fuzz-long: FUZZ_LIMIT = -runs=$(FUZZ_RUNS)
fuzz fuzz-long: deps-test
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DNORVISTA_FUZZ=ON -DNORVISTA_BUILD_TESTS=ON \
	  -DNORVISTA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@rm -f $(FUZZ_BUILD)/fuzz-summary.txt; \
	for n in $(FUZZ_TARGETS); do \
	  f=$$(find $(FUZZ_BUILD) -name $$n -type f -executable | head -1); \
	  if [ -z "$$f" ]; then echo "fuzz target $$n was not built"; exit 1; fi; \
	  f=$$(realpath "$$f"); \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$n; \
	  cp -r tests/fuzz/corpus/$$n/. $(FUZZ_BUILD)/corpus/$$n/ 2>/dev/null || true; \
	  echo "== $$n ($(FUZZ_LIMIT) $(FUZZ_ARGS))"; \
	  start=$$(date +%s); \
	  (cd $(FUZZ_BUILD) && $$f $(FUZZ_LIMIT) -print_final_stats=1 $(FUZZ_ARGS) corpus/$$n 2>&1) \
	    > $(FUZZ_BUILD)/$$n.log || { tail -n 40 $(FUZZ_BUILD)/$$n.log; exit 1; }; \
	  secs=$$(( $$(date +%s) - start )); \
	  runs=$$(sed -n 's/^stat::number_of_executed_units: *//p' $(FUZZ_BUILD)/$$n.log); \
	  last=$$(grep -E '^#[0-9]+:?[[:space:]].*cov: [0-9]+ ft: [0-9]+' $(FUZZ_BUILD)/$$n.log | tail -n 1); \
	  [ -n "$$runs" ] || runs=$$(echo "$$last" | sed -E 's/^#([0-9]+).*/\1/'); \
	  cov=$$(echo "$$last" | sed -E 's/.*cov: ([0-9]+).*/\1/'); \
	  ft=$$(echo "$$last" | sed -E 's/.*ft: ([0-9]+).*/\1/'); \
	  echo "$$n: $$runs executions, cov $$cov, ft $$ft, in $$secs s" | tee -a $(FUZZ_BUILD)/fuzz-summary.txt; \
	done

FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' '*.hpp')

format:
	@./scripts/install-deps.sh format
	clang-format -i $(FORMAT_FILES)

format-check:
	@./scripts/install-deps.sh format
	clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-tsa
