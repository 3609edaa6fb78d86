# For those who have make: run and test are the README's two commands.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
export BUILD
ASAN_CONFIGURE = cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DSIMPLEX_SANITIZE=ON >/dev/null

.PHONY: build run test test-sanitize fuzz large fresh-debian clean

build:
	@sh run.sh build

run:
	@sh run.sh example

test:
	@sh run.sh tests

test-sanitize:
	@sh tools/deps.sh tests
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets (clang, libFuzzer, ASan and UBSan) for a fixed number of
# executions each, then the whole-program driver on the sanitizer build.
fuzz:
	@sh tools/deps.sh tests clang libclang-rt-14-dev
	$(ASAN_CONFIGURE)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target simplex
	cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(ASAN_BUILD)/simplex

# Records of 100 MB, 10^6 points and 10^6 blank lines, with their peak memory.
large: build
	@sh tools/deps.sh tests time
	bash tests/large/run.sh $(BUILD)/simplex

# The README's two commands on a minimal Debian 12 with git and nothing else.
fresh-debian:
	bash tests/fresh_debian/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) scratch
