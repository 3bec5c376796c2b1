# Convenience targets. `make test` and `make demo` do all the set-up on a fresh
# Debian machine (installing missing packages as root).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo web python clean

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

# The Python package for Debian's /usr/bin/python3 (for the user, or as root
# for the whole system), built from this tree with Debian's packages only.
python:
	@bash scripts/install-deps.sh --python
	/usr/bin/python3 -m pip install --no-build-isolation --no-index --break-system-packages \
	  $(if $(filter 0,$(shell id -u)),,--user) ./python

clean:
	rm -rf $(BUILD)
