# Vorel: the two commands a new user runs, plus bench and format.
#   make demo    install what is missing, build, run the demo host
#   make test    install what is missing, build, run the whole suite
#   make test SANITIZE=address,undefined   (or SANITIZE=thread)
#   make bench   Release build of Bench/, run it, write docs/PERFORMANCE.md
#                (make bench-build: build only; BENCH_ARGS run a chosen part
#                without rewriting the tables)
#   make format  apply .clang-format

SANITIZE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libboost-thread-dev libboost-date-time-dev libfftw3-dev clang-format
# The peers the benchmarks compare against (linked into Bench/ only).
BENCH_PACKAGES := libfftw3-dev libsamplerate0-dev libsoxr-dev libspeexdsp-dev librubberband-dev \
                  libsoundtouch-dev python3
BENCH_REPETITIONS ?= 5

comma := ,
ifeq ($(SANITIZE),)
TEST_BUILD := build/test
else
TEST_BUILD := build/test-$(subst $(comma),-,$(SANITIZE))
endif

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps bench-deps demo test bench bench-build format clean

deps bench-deps: WANTED = $(if $(filter bench-deps,$@),$(BENCH_PACKAGES),$(PACKAGES))
deps bench-deps:
	@missing=""; \
	for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi

demo: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_BENCH=OFF
	cmake --build build/release --target vorel_demo -j $(JOBS)
	./build/release/Tools/vorel_demo

test: deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DVOREL_BUILD_BENCH=OFF -DVOREL_SANITIZE=$(SANITIZE)
	cmake --build $(TEST_BUILD) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# One core, the minimum of repetitions (the machine may be shared), then the
# tables. With BENCH_ARGS only the chosen part runs and the tables stay.
bench: bench-build
ifeq ($(BENCH_ARGS),)
	taskset -c 0 ./build/bench/Bench/vorel_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_out=build/bench/results.json --benchmark_out_format=json
	mkdir -p docs
	python3 Bench/performance_report.py build/bench/results.json docs/PERFORMANCE.md
else
	./build/bench/Bench/vorel_bench $(BENCH_ARGS)
endif

# Builds the benchmarks without running them (CI keeps them compiling).
bench-build: deps bench-deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF
	cmake --build build/bench --target vorel_bench -j $(JOBS)

format:
	find API Platform Src Tests Bench Tools -name '*.h' -o -name '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build
