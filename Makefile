# make        — install what building needs, build the release executable (build/release/dorvex)
# make run    — that, what the window needs at run time, then open the window
# make test   — that, the test tools; check the C++ format, build build/test/ with sanitizers, run every test
# make clean  — remove build/
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test

.PHONY: build run test clean release format-check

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

clean:
	rm -rf build

release:
	@test -f $(RELEASE_DIR)/build.ninja || \
	  cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVEX_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# Quick, before any build: every C++ file follows .clang-format.
format-check:
	@bash scripts/check-format.sh
