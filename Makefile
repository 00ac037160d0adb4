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
