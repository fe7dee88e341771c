# make run   — install what is missing, build, launch the window
# make test  — install what is missing, check the C++ format, build with sanitizers, run every test
# make build — release build only
# make fuzz  — build the libFuzzer harnesses with clang and run each for FUZZ_TIME seconds
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 600

.PHONY: setup format-check build run test fuzz clean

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

# One harness after the other; a finding stops the run and is kept in $(FUZZ_DIR)/findings/.
fuzz: setup
	FUZZ_JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_TIME)

clean:
	rm -rf build
