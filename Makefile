# Thin wrapper over the CMake presets; all build logic lives in CMakeLists.txt.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 300

.PHONY: all deps run test test-asan test-tsan bench fuzz clean

all: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

deps:
	@./scripts/install-deps

run: all
	build/release/orvosynth

# Each run keeps every test's output, skipped ones with their reason, in reports/tests.xml of
# its build folder.
test: all
	ctest --preset release -j $(JOBS) --output-junit reports/tests.xml

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) --output-junit reports/tests.xml

# The suites labelled tsan only: the build makes just them and what they link.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS) --output-junit reports/tests.xml

bench: all
	@for b in $$(find build/release/bench -name '*_bench' -type f -executable | sort); do "$$b"; done

# Every fuzzer (the tests labelled fuzz) for FUZZ_SECONDS each, side by side, on a working copy of
# its seed corpus in fuzz/corpus/.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz -j $(JOBS)

clean:
	rm -rf build
