# Convenience targets. `make test` and `make demo` do all the set-up on a fresh
# Debian machine (installing missing packages as root).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo web clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: build
	./$(BUILD)/tramuxm render examples/finalman-quickie.xm -o finalman-quickie.wav --force

# The npm package (WebAssembly, JavaScript API, player page) in $(BUILD)/web.
web:
	@bash scripts/install-deps.sh --web
	bash web/build.sh $(BUILD)/web

clean:
	rm -rf $(BUILD)
