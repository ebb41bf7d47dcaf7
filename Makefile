# One entry for everything: the interface (Vite) and the native programs (CMake).
.PHONY: setup setup-tests ui native build run test test-windows lint format bench package clean

setup:
	./scripts/setup.sh

# Also what only the suites and the release files need (browser, databases,
# lint, the Windows cross toolchain, Wine, NSIS).
setup-tests:
	./scripts/setup.sh --tests

ui:
	npm run build

native: ui
	cmake --preset default
	cmake --build --preset default

build: ui native

run: setup build
	./scripts/run.sh

# Every suite: the Linux programs and the interface, then the Windows programs
# cross-built with their suites under Wine and the installer.
test: setup-tests build
	./scripts/test.sh
	./scripts/test-windows.sh

# The Windows programs cross-built, their suites under Wine, and the installer.
test-windows: setup-tests
	./scripts/test-windows.sh

lint:
	./scripts/lint.sh

format:
	npx prettier --write ui bench scripts
	git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

bench: build
	./bench/run.sh

# Release files (.deb, portable archive, signed update manifest) in
# build-release/package/; see packaging/release.sh for the signing key.
package: setup-tests
	./packaging/release.sh

clean:
	rm -rf build build-dev build-release build-release-win build-win build-win-deps dist
