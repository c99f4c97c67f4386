# Thin wrapper over CMake: `make demo` and `make test` are all anyone needs.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo install bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@scripts/bench.sh $(BUILD)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B fuzz-build -DWWS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build fuzz-build -j $(JOBS)
	@scripts/fuzz.sh fuzz-build $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) fuzz-build
