# Front door: `make run` solves the shipped example, `make test` runs every
# suite. Both set the machine up first.
PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)

# The Arm build (build/aarch64): cross-compiled, its tests run under
# qemu-aarch64 and compare its results with build/release's, whose metering
# pass (a build-machine program) instruments it.
RELEASE_PASS := $(CURDIR)/build/release/lib/libzelk_metering_pass.so

.PHONY: all bootstrap configure build run test clean
.PHONY: aarch64-bootstrap aarch64-configure aarch64 aarch64-test arm-system-test
.PHONY: sanitizer-test asan asan-test tsan-test fuzz package
.PHONY: slurm-bootstrap slurm-test

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# zelk exits with 10 when it solves the challenge, the SAT-competition way.
run: build
	$(BUILD)/bin/zelk solve examples/random-3sat-300.cnf || [ $$? -eq 10 ]

# The Arm suite is part of it, and the x86_64 SDK builds Arm plug-ins too, so
# the arm64 packages come first, before the release build is configured.
test: aarch64-bootstrap
	@$(MAKE) --no-print-directory build slurm-bootstrap
	ctest --preset $(PRESET) -j $(JOBS)
ifeq ($(PRESET),release)
	@$(MAKE) --no-print-directory aarch64-test
	@$(MAKE) --no-print-directory sanitizer-test
endif

# The Slurm test starts a one-node cluster, which needs root. Without root,
# or where Slurm cannot be installed, `make test` goes on and the test skips,
# saying why (`make slurm-test` shows its output).
slurm-bootstrap: bootstrap
	@if [ "$$(id -u)" -ne 0 ]; then \
	  echo "make: not root, so the Slurm test will skip"; \
	elif ! scripts/bootstrap --slurm; then \
	  echo "make: Slurm could not be installed, so its test will skip"; \
	fi

slurm-test: build
	@scripts/bootstrap --slurm
	ctest --preset $(PRESET) -L slurm --verbose

aarch64-bootstrap:
	@scripts/bootstrap --aarch64

aarch64-configure: aarch64-bootstrap
	@$(MAKE) --no-print-directory PRESET=release build
	@cmake --preset aarch64 -DZELK_METERING_PASS=$(RELEASE_PASS) >/dev/null

aarch64: aarch64-configure
	@cmake --build --preset aarch64 -j $(JOBS)

aarch64-test: aarch64
	ctest --preset aarch64 -j $(JOBS)

# The arm64 package on Debian's arm64 kernel in qemu-system-aarch64; also
# part of aarch64-test (CTest label arm-system).
arm-system-test: aarch64
	ctest --preset aarch64 -L arm-system --verbose

# Sanitizer builds: under AddressSanitizer + UBSan (build/asan) every suite
# and a short run of each fuzz target; under ThreadSanitizer (build/tsan) the
# concurrency suite, so only what it needs is built there.
sanitizer-test: asan-test tsan-test

asan: bootstrap
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

asan-test: asan
	ctest --preset asan -j $(JOBS)

tsan-test: bootstrap
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target concurrency_test
	ctest --preset tsan -j $(JOBS) -L concurrency

# Each fuzz target for FUZZ_SECONDS, one after another; what they find new
# stays in build/asan/fuzz/<target>/corpus for the next run.
FUZZ_SECONDS ?= 60
fuzz: asan
	ZELK_FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset asan -L fuzz --timeout $$(($(FUZZ_SECONDS) + 120))

# .deb packages in build/packages: zelk and zelk-dev for amd64 from
# build/release, zelk for arm64 from build/aarch64.
PACKAGES := $(CURDIR)/build/packages
package: aarch64
	cpack --config build/release/CPackConfig.cmake -B $(PACKAGES)/amd64 >/dev/null
	cpack --config build/aarch64/CPackConfig.cmake -B $(PACKAGES)/arm64 >/dev/null
	@mv $(PACKAGES)/amd64/*.deb $(PACKAGES)/arm64/*.deb $(PACKAGES)/
	@ls $(PACKAGES)/*.deb

clean:
	rm -rf build
