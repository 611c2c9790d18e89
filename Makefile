# Front door: `make run` solves the shipped example, `make test` runs every
# suite. Both set the machine up first.
PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	$(BUILD)/bin/zelk solve examples/random-3sat-300.cnf

test: build
	ctest --preset $(PRESET) -j $(JOBS)

clean:
	rm -rf build
