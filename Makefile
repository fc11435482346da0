# The two commands of the README, and the configurations behind them.
JOBS ?= $(shell nproc)

.PHONY: run test build deps clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVEX_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	cd build/release/bin && ./karvex

test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKARVEX_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
