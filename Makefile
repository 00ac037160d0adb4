.PHONY: run test build bench clean

run:
	bash scripts/run.sh

test:
	bash scripts/test.sh

build:
	bash scripts/setup.sh
	bash scripts/build.sh

bench: build
	./build/bench/bench

clean:
	rm -rf build
