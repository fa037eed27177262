# Thin wrapper over CMake. See README.md.
BUILD := build
EXE   := dist/DesabilitarDaruma.exe

.PHONY: all build run test clean bootstrap
all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $$(nproc)

test: build
	@ctest --preset default -j $$(nproc)

clean:
	rm -rf $(BUILD) dist
