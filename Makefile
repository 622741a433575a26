# The everyday commands. Each installs what is missing first (scripts/install-deps).

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: run test build bench deps clean

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds and runs the server on the development data folder ./data.
run: build
	$(BUILD_DIR)/quorva-server

# Builds and runs every test: unit, HTTP, browser.
test: build
	cd $(BUILD_DIR) && QUORVA_NO_UPDATE_CHECK=1 ctest --output-on-failure -j $(JOBS) --timeout 600

# Benchmarks: never part of the test run's pass or fail.
bench: build
	cmake --build $(BUILD_DIR) --target quorva-bench -j $(JOBS)
	BUILD_DIR=$(abspath $(BUILD_DIR)) bench/run

clean:
	rm -rf $(BUILD_DIR)
