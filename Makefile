# Thin wrapper over the CMake presets; see README.md.
.PHONY: all build demo test windows deps bench fuzz clean

all: build

deps:
	scripts/install-deps

build:
	cmake --preset dev
	cmake --build --preset dev

demo: deps
	scripts/demo $(if $(WINDOWS),--windows)

test: deps
	scripts/run-tests

windows: deps
	cmake --preset windows
	cmake --build --preset windows --target kestova_package

bench: deps
	scripts/run-benchmarks

fuzz: deps
	scripts/run-fuzzers 600

clean:
	rm -rf build
