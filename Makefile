.PHONY: run test test-clients build bench bench-page clean format format-check layer-check

run:
	bash scripts/run.sh

test:
	bash scripts/test.sh

test-clients:
	bash scripts/test-clients.sh

build:
	bash scripts/setup.sh
	bash scripts/build.sh

bench: build
	./build/bench/bench
	cd web && bash ../scripts/node.sh exec node e2e/models.bench.mjs

bench-page: build
	cd web && bash ../scripts/node.sh exec node e2e/models.bench.mjs

format-check:
	bash scripts/format-check.sh

layer-check:
	bash scripts/layer-check.sh

format:
	bash scripts/format-check.sh --fix

clean:
	rm -rf build

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan (see the README).
.PHONY: test-sanitize
test-sanitize:
	bash scripts/setup.sh
	CC=clang-19 CXX=clang++-19 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLMARK_BENCH=OFF \
	  -DCMAKE_C_FLAGS='$(SANITIZE)' -DCMAKE_CXX_FLAGS='$(SANITIZE)' \
	  -DCMAKE_EXE_LINKER_FLAGS='-fsanitize=address,undefined'
	nice cmake --build build-asan --target quillmark_tests qmdev
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  ./build-asan/tests/quillmark_tests

SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
