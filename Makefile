# The two commands of the README: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: deps build run test test-sanitize clean
.PHONY: fuzz large
FUZZ_BUILD ?= build-fuzz

deps:
	@bash tools/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash tools/demo.sh $(BUILD)/simplex

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DSIMPLEX_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets (clang, libFuzzer, ASan and UBSan) for a fixed number of
# executions each, then the whole-program driver on the sanitizer build.
fuzz:
	@bash tools/deps.sh clang libclang-rt-14-dev
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DSIMPLEX_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target simplex
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(ASAN_BUILD)/simplex

# Records of 100 MB, 10^6 points and 10^6 blank lines, with their peak memory.
large: build
	@bash tools/deps.sh time
	bash tests/large/run.sh $(BUILD)/simplex

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) scratch
	rm -rf $(FUZZ_BUILD)
