# Entry points for a fresh machine: `make play` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
JOBS       ?= $(shell nproc)

# Debian packages the build and the tests need.
PACKAGES = g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
           libasound2-dev libx11-dev libsndfile1-dev libtomlplusplus-dev \
           xvfb xdotool
# The tools' command-line parser.
PACKAGES += libcli11-dev
# The style tools: formatter and static analysis (make format, format-check, lint).
PACKAGES += clang-format clang-tidy

# The quit window's anti-aliased font (Xft and a font for it), glimmer-play's command line
# (CLI11) and its terminal test (tmux), and sox, which the render tool's tests check the WAV
# headers against.
PACKAGES += libxft-dev fonts-dejavu-core libcli11-dev tmux sox

# ON turns compiler warnings into errors (.ci/run does); the compile database is for lint.
WERROR ?= OFF
CMAKE_OPTIONS = -DGLIMMER_WERROR=$(WERROR) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps build play test asan bench clean format format-check lint fuzz tsan

# The instrument plugins (make plugins): the DISTRHO Plugin Framework's sources, JACK for the
# standalone glimmer-live and its test, lilv for the LV2 host test.
PACKAGES += dpf-source lv2-dev liblilv-dev libjack-jackd2-dev jackd2

# The fuzzing build: clang with libFuzzer and its sanitizer runtimes.
PACKAGES += clang-14 libfuzzer-14-dev libclang-rt-14-dev

empty :=
space := $(empty) $(empty)


all: build

deps:
	@./scripts/install-deps $(PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_OPTIONS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

play: build
	$(BUILD)/bin/glimmerstavolt

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGLIMMER_SANITIZE=ON $(CMAKE_OPTIONS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DGLIMMER_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	$(BENCH_BUILD)/bin/glimmer-bench

# The formatter over every C++ file in the repository (.clang-format); format-check only
# lists the files it would change and fails if there are any.
FORMAT_FILES = git ls-files -z '*.cpp' '*.h'
format: deps
	@$(FORMAT_FILES) | xargs -0 clang-format -i

format-check: deps
	@$(FORMAT_FILES) | xargs -0 clang-format --dry-run --Werror

# clang-tidy (.clang-tidy) over the project's sources, compiled as the build compiles them.
LINT_FILES = git ls-files -z '*.cpp'
lint: build
	@$(LINT_FILES) | xargs -0 run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet >$(BUILD)/lint.log 2>&1 \
	  || { grep -E 'warning:|error:' -A3 $(BUILD)/lint.log; exit 1; }

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)

# Rewrites the stored expected renders (tests/renders/expected) from the current code: run it
# after a deliberate change to the sound and commit the result with that change, saying why.
.PHONY: plugins install-plugins
# The instrument as LV2, CLAP and VST3 plugins and the standalone glimmer-live, in
# $(BUILD)/plugins; install-plugins copies them where hosts look for them.
plugins: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_OPTIONS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target plugins

install-plugins: plugins
	mkdir -p ~/.lv2 ~/.clap ~/.vst3 ~/.local/bin
	rm -rf ~/.lv2/glimmerstavolt.lv2 ~/.vst3/glimmerstavolt.vst3
	cp -r $(BUILD)/plugins/glimmerstavolt.lv2 ~/.lv2/
	cp -r $(BUILD)/plugins/glimmerstavolt.vst3 ~/.vst3/
	cp $(BUILD)/plugins/glimmerstavolt.clap ~/.clap/
	cp $(BUILD)/plugins/glimmer-live ~/.local/bin/

.PHONY: update-renders
update-renders: build
	GLIMMER_UPDATE_RENDERS=1 $(BUILD)/bin/test_renders

# Windows: the program and glimmer-render cross-built with mingw-w64 into $(WIN_BUILD)/bin, and
# tried under Wine on a virtual X server (scripts/test-windows). The embedded song is compiled
# by the native glimmer-compile, and the Wine renders are compared with the native ones.
WIN_BUILD ?= build-win
WIN_PACKAGES = mingw-w64 wine wine64 xvfb xdotool

.PHONY: windows test-windows

windows: deps
	@./scripts/install-deps $(WIN_PACKAGES)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target glimmer-compile glimmer-render
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=OFF -DGLIMMER_SONG_COMPILER=$(abspath $(BUILD))/bin/glimmer-compile >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target glimmerstavolt glimmer-render

test-windows: windows
	./scripts/test-windows $(BUILD) $(WIN_BUILD)

# The threaded tests (audio output, program, engine) under ThreadSanitizer.
TSAN_BUILD ?= build-tsan
TSAN_TESTS = audio app engine
# The instrument: two rates on two threads while banks are handed over.
TSAN_TESTS += instrument
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMMER_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS:%=test_%)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# Each libFuzzer target runs FUZZ_SECONDS on a scratch corpus grown from fuzz/seeds/TARGET and
# fails on a crash, a hang (FUZZ_TIMEOUT seconds for one input), a sanitizer report or a
# non-finite sample. The log of a failing run is in $(FUZZ_BUILD)/TARGET.log, the input that
# failed in $(FUZZ_BUILD)/crash-*.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 10
FUZZ_TARGETS = song_image description midi_file
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DGLIMMER_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS:%=fuzz_%)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  if $(FUZZ_BUILD)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) -rss_limit_mb=2048 \
	       -artifact_prefix=$(FUZZ_BUILD)/ -print_final_stats=1 $(FUZZ_BUILD)/corpus/$$t fuzz/seeds/$$t \
	       >$(FUZZ_BUILD)/$$t.log 2>&1; then \
	    echo "fuzz $$t: $$(grep -o 'stat::number_of_executed_units: *[0-9]*' $(FUZZ_BUILD)/$$t.log | grep -o '[0-9]*$$') inputs, no fault"; \
	  else \
	    tail -40 $(FUZZ_BUILD)/$$t.log; echo "fuzz $$t: FAILED (log $(FUZZ_BUILD)/$$t.log)"; exit 1; \
	  fi; \
	done

