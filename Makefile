# make        — install what building needs, build the release executable (build/release/dorvex)
# make run    — that, what the window needs at run time, then open the window
# make test   — that, the test tools; check the C++ format, build build/test/ with sanitizers, run every test
# make fuzz   — that, then build the libFuzzer harnesses with clang and run each for FUZZ_TIME seconds
# make clean  — remove build/
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 600

.PHONY: build run test fuzz clean release format-check

build:
	@bash scripts/setup.sh build
	@$(MAKE) --no-print-directory release

run:
	@bash scripts/setup.sh run
	@$(MAKE) --no-print-directory release
	./$(RELEASE_DIR)/dorvex

test:
	@bash scripts/setup.sh test
	@$(MAKE) --no-print-directory format-check
	@test -f $(TEST_DIR)/build.ninja || \
	  cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVEX_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# One harness after the other; a finding stops the run and is kept in $(FUZZ_DIR)/findings/.
fuzz:
	@bash scripts/setup.sh test
	FUZZ_JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_DIR) $(FUZZ_TIME)

clean:
	rm -rf build

release:
	@test -f $(RELEASE_DIR)/build.ninja || \
	  cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# Quick, before any build: every C++ file follows .clang-format.
format-check:
	@bash scripts/check-format.sh
