# Thin wrapper over the CMake presets; all build logic lives in CMakeLists.txt.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZERS := bank_reader_fuzz coding_decoder_fuzz midi_bytes_fuzz midi_file_reader_fuzz midi_handler_fuzz plist_reader_fuzz

.PHONY: all deps run test test-asan test-tsan bench fuzz clean

all: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

deps:
	@./scripts/install-deps

run: all
	build/release/tools/orvosynth-render --program 0 --notes 60,64,67 --seconds 1 --tail 1 -o build/release/orvosynth-demo.wav
	@echo "OrvoSynth: a chord of the default program is in build/release/orvosynth-demo.wav"

test: all
	ctest --preset release -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# TSAN_TARGETS limits the build (and so the tests run) to the thread-heavy suites named.
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) $(if $(TSAN_TARGETS),--target $(TSAN_TARGETS))
	ctest --preset tsan -j $(JOBS) -E '_NOT_BUILT$$'

bench: all
	@for b in build/release/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# Runs every fuzzer for FUZZ_SECONDS on a working copy of its seed corpus.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@set -eo pipefail; for f in $(FUZZERS); do \
	  work=build/fuzz/corpus/$$f; mkdir -p $$work; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  build/fuzz/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 $$work fuzz/corpus/$${f%_fuzz} 2>&1 | tail -n 12; \
	done

clean:
	rm -rf build
