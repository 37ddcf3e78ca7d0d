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

# ON turns compiler warnings into errors (.ci/run does); the compile database is for lint.
WERROR ?= OFF
CMAKE_OPTIONS = -DGLIMMER_WERROR=$(WERROR) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: all deps build play test asan bench clean format format-check lint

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
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
