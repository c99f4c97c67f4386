# Thin wrapper over CMake: `make demo` and `make test` are all anyone needs.
#   make test SANITIZE=1     every unit and end-to-end test under AddressSanitizer and
#                            UndefinedBehaviorSanitizer, in a build tree of its own
#   make test AUDIO_LIBS=system
#                            DMAUD.EXE linked with the system's shared libsndfile and
#                            libsoxr (their -dev packages) instead of the static
#                            ones built from Debian's source packages: once those
#                            packages are there, no network, apt or dpkg is needed;
#                            in build-system (build-sanitize-system with SANITIZE=1)
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
SANITIZE ?= 0
AUDIO_LIBS ?= static

ifeq ($(AUDIO_LIBS),static)
DEPS_GROUPS := build static-audio
else ifeq ($(AUDIO_LIBS),system)
DEPS_GROUPS := build system-audio
BUILD_SUFFIX := -system
CMAKE_OPTIONS += -DWWS_AUDIO_LIBS=
else
$(error AUDIO_LIBS is static or system, not "$(AUDIO_LIBS)")
endif

ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize$(BUILD_SUFFIX)
CMAKE_OPTIONS += -DWWS_SANITIZE=ON
# A sanitizer report ends the program that made it, so the test that ran it fails.
export ASAN_OPTIONS ?= abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
else
BUILD ?= build$(BUILD_SUFFIX)
endif

# The tests are configured in only for the targets that run them, so that building and
# the demo need no GoogleTest; a tree once configured with them keeps them.
TESTS := OFF
test bench: TESTS := ON
enable_tests = grep -q '^WWS_BUILD_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt || \
	cmake -S . -B $(BUILD) -DWWS_BUILD_TESTS=ON

.PHONY: all deps test-deps audio-libs build test demo install package bench fuzz lint \
	fresh-check clean

all: build

# What building and running need; test-deps adds what the tests need.
deps:
	@scripts/install-deps.sh $(DEPS_GROUPS)
test-deps:
	@scripts/install-deps.sh $(DEPS_GROUPS) test

# The static libsndfile and libsoxr DMAUD.EXE links, built from Debian's source packages
# into $(BUILD)/audio-libs with the codec archives beside them: fetched on the first
# build only.
audio-libs: deps
ifeq ($(AUDIO_LIBS),static)
	@JOBS=$(JOBS) scripts/audio-libs.sh $(BUILD)
endif

$(BUILD)/CMakeCache.txt: | deps audio-libs
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWWS_BUILD_TESTS=$(TESTS) \
		$(CMAKE_OPTIONS)

build: deps audio-libs $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The benchmarks are built too, so that a change cannot leave them behind unnoticed.
test: test-deps audio-libs $(BUILD)/CMakeCache.txt
	@$(enable_tests)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: deps audio-libs $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target wavewadswitcher dmaud make_demo
	@scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package: both programs in /usr/games with their manual pages and
# /usr/share/doc/wavewadswitcher, Debian's build flags, checked with lintian; built in
# a tree of its own, the .deb lands in build-package/.
package:
	@AUDIO_LIBS=$(AUDIO_LIBS) JOBS=$(JOBS) scripts/package.sh build-package

# DeuTex, the WAD tool the installation is timed against, and the real sound files the
# resampler and the floor benchmark are measured on come with the bench group.
bench: test-deps audio-libs $(BUILD)/CMakeCache.txt
	@scripts/install-deps.sh bench
	@$(enable_tests)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@scripts/bench.sh $(BUILD)

# The fuzz targets under libFuzzer, built with clang in $(BUILD)/fuzz, each run for
# FUZZ_SECONDS. `make test` only replays the checked-in corpus.
FUZZ_SECONDS ?= 120
fuzz:
	@scripts/install-deps.sh build static-audio test fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh $(BUILD)/fuzz

# The test scripts themselves: pyflakes on the Python, shellcheck on the shell.
lint:
	@scripts/install-deps.sh lint
	@scripts/lint.sh

# A new minimal Debian 12 root: the README's set-up, `make test`, `make demo` and `make
# package` with lintian there, as a user with sudo; the shared-library build offline
# without apt or dpkg; the package installed, run and purged in a second root. Needs
# root and the network.
fresh-check:
	scripts/fresh-check.sh

clean:
	rm -rf build build-sanitize build-system build-sanitize-system build-package
