# A thin front for the CMake presets. PRESET is release, asan or tsan; `make fuzz` uses a preset of its own.
PRESET ?= release
BUILD := build/$(PRESET)

PACKAGES := g++ binutils cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev libstb-dev \
            glslang-tools pocl-opencl-icd ocl-icd-opencl-dev
FUZZ_PACKAGES := clang-19 libclang-rt-19-dev llvm-19
TIDY_PACKAGES := clang-19 clang-tidy-19
# How long each fuzz target runs.
FUZZ_SECONDS ?= 600
SOURCES = $(shell find include src sim tests examples benchmarks fuzz -name '*.h' -o -name '*.cpp')

.PHONY: demo test bench fuzz fuzz-threads configure format lint tidy clean

demo: configure
	@cmake --build --preset $(PRESET) --target velna_demo velna_first_frame velna_picture velna_convolution
	@$(BUILD)/bin/velna_demo
	@$(BUILD)/bin/velna_first_frame
	@$(BUILD)/bin/velna_picture build/picture.png
	@$(BUILD)/bin/velna_convolution

test: configure
	@cmake --build --preset $(PRESET)
	@ctest --preset $(PRESET) --parallel $(shell nproc)

bench: configure
	@cmake --build --preset $(PRESET) --target velna_bench
	@$(BUILD)/bin/velna_bench $(BENCH_FLAGS)

fuzz:
	@scripts/install-packages $(PACKAGES) $(FUZZ_PACKAGES)
	@test -f build/fuzz/build.ninja || cmake --preset fuzz --log-level=WARNING
	@cmake --build --preset fuzz
	@scripts/run-fuzz $(FUZZ_SECONDS)

# The program fuzzer's inputs, each run as threads at once under the thread sanitizer.
fuzz-threads:
	@scripts/install-packages $(PACKAGES) $(FUZZ_PACKAGES)
	@test -f build/fuzz-tsan/build.ninja || cmake --preset fuzz-tsan --log-level=WARNING
	@cmake --build --preset fuzz-tsan
	@VELNA_PROGRAM_KIND=threads TSAN_OPTIONS="suppressions=fuzz/tsan_suppressions.txt halt_on_error=1" \
		build/fuzz-tsan/bin/program_fuzz fuzz/regressions/program/* >build/fuzz-tsan/threads.log 2>&1 || \
		{ tail -n 60 build/fuzz-tsan/threads.log; exit 1; }

configure:
	@scripts/install-packages $(PACKAGES)
	@test -f $(BUILD)/build.ninja || cmake --preset $(PRESET) --log-level=WARNING >/dev/null

format:
	@scripts/install-packages clang-format-19
	@clang-format-19 -i $(SOURCES)

lint:
	@scripts/install-packages clang-format-19
	@clang-format-19 --dry-run --Werror $(SOURCES)
	@scripts/check-layers
	@scripts/check-records

# Checks src/ against .clang-tidy with the release build's compile commands (the build makes the embedded texts),
# less the one flag clang does not know.
tidy:
	@$(MAKE) --no-print-directory configure PRESET=release
	@scripts/install-packages $(TIDY_PACKAGES)
	@cmake --build --preset release --target velna_driver >/dev/null
	@mkdir -p build/tidy
	@sed 's/ -mstringop-strategy=libcall//' build/release/compile_commands.json >build/tidy/compile_commands.json
	@find src -name '*.cpp' | xargs -P 4 -n 4 clang-tidy-19 -p build/tidy --quiet 2>/dev/null

clean:
	rm -rf build
