# Thin wrapper over CMake. See docs/development.md.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
EXE := dist/DesabilitarDaruma.exe
# Sub-makes (CMake's) print no "Entering directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all build run test bench release screenshot clean bootstrap
all: build

bootstrap:
	@scripts/bootstrap

# (A build folder that an older checkout configured for another generator
# is made again: cmake/forget-other-generator.cmake.) The build runs as many
# jobs as Ninja chooses for the CPUs it may use (see docs/development.md).
build: bootstrap
	@cmake -D PRESET=default -P cmake/forget-other-generator.cmake
	@cmake --preset default >/dev/null
	@cmake --build --preset default
	@cmake --install build --prefix dist >/dev/null
	@cd dist && sha256sum DesabilitarDaruma.exe > SHA256SUMS
	@echo "built $(EXE)"

run: build
	@scripts/run-tool

# Twice as many tests at a time as the CPUs it may use: most of a test's
# time under Wine is spent waiting for a window, a process or the session,
# not computing.
test: build
	@ctest --preset default -j $$((2 * $$(nproc)))

# Size, start-up, memory and the click against their floors, under Wine in
# the tests' private prefix; the table goes to bench/results.md.
bench: build
	@scripts/bench

# The download: dist/DesabilitarDaruma-<version>.zip and .msi, signed when
# signing is configured, and the download page's checksums (see docs/release.md).
release: bootstrap
	@scripts/release

# The README's picture of the window, taken by the window tests.
screenshot: build
	@ctest --preset default -R 'PicturesTheWindow|wine_environment'
	@mkdir -p docs
	@/usr/bin/convert build/tests/window.bmp -strip docs/window.png
	@echo "wrote docs/window.png"

clean:
	rm -rf build build-release dist
