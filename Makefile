# Thin wrapper over CMake: `make demo` and `make test` are all anyone needs.
#   make test SANITIZE=1   every unit and end-to-end test under AddressSanitizer and
#                          UndefinedBehaviorSanitizer, in a build tree of its own
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
SANITIZE ?= 0

ifeq ($(SANITIZE),1)
BUILD ?= build-sanitize
CMAKE_OPTIONS += -DWWS_SANITIZE=ON
# A sanitizer report ends the program that made it, so the test that ran it fails.
export ASAN_OPTIONS ?= abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
else
BUILD ?= build
endif

.PHONY: all deps audio-libs build test demo install package bench fuzz lint fresh-check clean

all: build

deps:
	@scripts/install-deps.sh build

# The static libsndfile and libsoxr DMAUD.EXE links, built from Debian's source packages
# into $(BUILD)/audio-libs with the codec archives beside them: fetched on the first
# build only.
audio-libs: deps
	@JOBS=$(JOBS) scripts/audio-libs.sh $(BUILD)

$(BUILD)/CMakeCache.txt: | deps audio-libs
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_OPTIONS)

build: deps audio-libs $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The benchmarks are built too, so that a change cannot leave them behind unnoticed.
test: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package: both programs in /usr/games with their manual pages, built in a
# tree of its own; the .deb lands in build-package/.
package:
	@scripts/install-deps.sh build package
	@JOBS=$(JOBS) scripts/audio-libs.sh build-package
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DWWS_INSTALL_BINDIR=games -DWWS_BUILD_TESTS=OFF $(CMAKE_OPTIONS)
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack

# DeuTex, the WAD tool the installation is timed against, and the real sound files the
# resampler is measured on come with the bench group.
bench: build
	@scripts/install-deps.sh bench
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@scripts/bench.sh $(BUILD)

# The fuzz targets under libFuzzer, built with clang in $(BUILD)/fuzz, each run for
# FUZZ_SECONDS. `make test` only replays the checked-in corpus.
FUZZ_SECONDS ?= 120
fuzz:
	@scripts/install-deps.sh build fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh $(BUILD)/fuzz

# The test scripts themselves: pyflakes on the Python, shellcheck on the shell.
lint:
	@scripts/install-deps.sh lint
	@scripts/lint.sh

# A new minimal Debian 12 root, the project cloned into it, `make test` and `make demo`
# run there: proof that the two commands do all the set-up. Needs root and the network.
fresh-check:
	scripts/fresh-check.sh

clean:
	rm -rf build build-sanitize build-package
