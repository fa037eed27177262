# Thin wrapper over CMake. See README.md.
EXE := dist/DesabilitarDaruma.exe

.PHONY: all build run test clean bootstrap
all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $$(nproc)
	@cmake --install build --prefix dist >/dev/null
	@echo "built $(EXE)"

run: build
	@scripts/run-tool

test: build
	@ctest --preset default -j $$(nproc)

clean:
	rm -rf build dist
