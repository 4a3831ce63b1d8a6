# Two commands for a newcomer: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: all configure build programs run test unit-test asan-test bench package clean

all: build

configure:
	cmake -S . -B $(BUILD) -G "$(GEN)" -DZUNA_WERROR=ON > /dev/null

# Everything: the programs, the tests and the benchmarks.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The two programs alone (under half of the build), for a first start.
programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target zuna zuna-emu

# Zuna against the emulated player, in the current directory.
run: programs
	$(BUILD)/app/zuna-emu

# Every test: the suite on the normal build, then again under AddressSanitizer
# and UndefinedBehaviorSanitizer.
test: unit-test asan-test

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

asan-test:
	cmake -S . -B $(ASAN_BUILD) -G "$(GEN)" -DZUNA_WERROR=ON -DZUNA_SANITIZE=ON -DZUNA_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=Debug > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE e2e

# The Debian package, build/zuna_VERSION_ARCH.deb, after installing what the
# build and the package step need (dpkg-shlibdeps, file, lintian), as
# run.sh and test.sh do.
package:
	bash -c '. scripts/packages.sh && zuna_install "make package" build package'
	$(MAKE) --no-print-directory build
	cmake --build $(BUILD) --target package

bench:
	bash bench/run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
