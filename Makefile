# make run   — install what is missing, build, launch the window
# make test  — install what is missing, check the C++ format, build with sanitizers, run every test
# make build — release build only
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: setup format-check build run test clean

setup:
	@bash scripts/setup.sh

# Quick, before any build: every C++ file follows .clang-format.
format-check: setup
	@bash scripts/check-format.sh

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_TESTS=OFF

build: setup $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	./$(RELEASE_DIR)/dorvex

$(TEST_DIR)/build.ninja:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVEX_SANITIZE=ON

test: setup format-check $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
