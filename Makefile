# Vorel: the two commands a new user runs, plus bench and format.
#   make demo    install what is missing, build vorel-render and vorel-play, render the demo project to
#                out/demo.wav and out/demo.png
#   make test    install what is missing, build, run the whole suite
#   make test SANITIZE=address,undefined   the whole suite under those sanitizers
#   make test SANITIZE=thread   only the threaded suites (ctest label "threaded"), built alone
#   make bench   Release build of Bench/, run it and vorel-render beside sox, ffmpeg and
#                ecasound (Bench/render_peers.py), write docs/PERFORMANCE.md
#                (make bench-build: build only; BENCH_ARGS run a chosen part
#                without rewriting the tables)
#   make check-install   after make test: hosts built against the installed library and the source tree
#   make cluster-test    after make test: a one-node Slurm cluster, started and stopped by the test,
#                runs examples/cluster's job array and join to the bytes of one render (skipped,
#                with the reason, where Slurm cannot start: it needs root and namespaces)
#   make docs    HTML reference of the public headers into build/docs/ (an undocumented
#                public declaration fails it)
#   make format  apply .clang-format (make format-check: report the tracked files it would change)
#   make folder-check  fail when folders under Host/ include each other in a circle
#   make clang-build   the whole tree (tests, benchmarks, host, tools, examples) under clang++, built not run
#   make soak    vorel-render renders a SOAK_HOURS (2) hour sequence offline while
#                its resident memory is sampled; the prefetch and waveform
#                queues run 1,000,000 requests (figures printed, not a test)
#   make fuzz    libFuzzer harnesses (clang, AddressSanitizer and UBSan), each
#                FUZZ_SECONDS long (make fuzz-smoke: FUZZ_SMOKE_SECONDS, as CI
#                runs them; FUZZERS=... a chosen few)
# Each installs only the Debian packages it needs. WERROR=ON makes compiler
# warnings errors in test, bench-build, check-install and clang-build: the
# default for a plain make test (which also runs format-check first), so that
# what CI refuses is seen before a change lands; WERROR=OFF for a quick look.

SANITIZE ?=
ifeq ($(SANITIZE),)
WERROR ?= ON
else
WERROR ?= OFF
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BASE_PACKAGES := cmake ninja-build g++ libboost-thread-dev libboost-date-time-dev
# The reference host (Host/, Tools/) reads and writes sound files, project
# files and pictures, measures loudness, hosts LV2 plugins and plays through
# the sound card.
HOST_PACKAGES := pkg-config libsndfile1-dev nlohmann-json3-dev libcli11-dev libpng-dev \
                 libsoxr-dev liblilv-dev lv2-dev portaudio19-dev
# The demo is vorel-render playing its built-in project: it needs the host.
DEMO_PACKAGES := $(BASE_PACKAGES) $(HOST_PACKAGES)
# swh-lv2: real plugins for the effect tests (an amplifier, a look-ahead
# limiter with a latency port); sox: the reference the file rate conversion
# is compared with; ffmpeg: ffprobe and ffmpeg read the output files back as
# players do; libebur128: the loudness meter the host's own is checked against.
TEST_PACKAGES := $(BASE_PACKAGES) $(HOST_PACKAGES) libgtest-dev libgmock-dev libfftw3-dev python3-jsonschema \
                 swh-lv2 sox ffmpeg libebur128-dev
# The peers the benchmarks compare against (linked into Bench/ only); sox,
# ffmpeg and ecasound are the command-line peers of vorel-render
# (Bench/render_peers.py), which needs the host's packages and GNU time.
BENCH_PACKAGES := $(BASE_PACKAGES) $(HOST_PACKAGES) pkg-config libbenchmark-dev libfftw3-dev \
                  libsamplerate0-dev libsoxr-dev libspeexdsp-dev librubberband-dev libsoundtouch-dev libebur128-dev \
                  python3 sox ffmpeg ecasound time
CHECK_PACKAGES := $(BASE_PACKAGES) pkg-config clang binutils
# The scheduler of the cluster test and its authentication daemon; ip and ps
# set up and find the test's namespaces.
CLUSTER_PACKAGES := slurm-wlm munge iproute2 procps
DOCS_PACKAGES := doxygen
FUZZ_PACKAGES := $(BASE_PACKAGES) $(HOST_PACKAGES) clang libclang-rt-14-dev
FUZZ_BUILD := build/fuzz
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 10
FUZZERS ?=
SOAK_PACKAGES := $(DEMO_PACKAGES) python3
SOAK_HOURS ?= 2
FORMAT_PACKAGES := clang-format
BENCH_REPETITIONS ?= 10
BENCH_MIN_TIME ?= 0.1
# vorel-render beside sox, ffmpeg and ecasound: the track counts of the
# mixing jobs and the hours of the long file (its inputs go to build/peers).
BENCH_PEER_SIZES ?= 8,32,128
BENCH_PEER_HOURS ?= 2
VERSION := $(shell sed -n 's/^project(Vorel VERSION \([0-9.]*\).*)$$/\1/p' CMakeLists.txt)

comma := ,
ifeq ($(SANITIZE),)
TEST_BUILD := build/test
else
TEST_BUILD := build/test-$(subst $(comma),-,$(SANITIZE))
endif

# ThreadSanitizer builds only the program of the threaded suites (and what it
# links) and runs only its tests: the other suites run on one thread and are
# covered by the plain and the AddressSanitizer runs.
ifeq ($(SANITIZE),thread)
TEST_TARGET := --target vorel_thread_tests
TEST_SELECT := -L threaded
endif

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps deps-demo deps-test deps-bench deps-check deps-cluster deps-docs deps-format deps-fuzz deps-soak \
        demo test bench bench-build clang-build check-install cluster-test docs folder-check format format-check fuzz fuzz-build fuzz-smoke soak clean

# $(call install-missing,packages): apt-get installs those not installed yet.
define install-missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	fi
endef

deps: deps-test deps-bench deps-check deps-cluster deps-format
deps-demo:
	$(call install-missing,$(DEMO_PACKAGES))
deps-test:
	$(call install-missing,$(TEST_PACKAGES))
deps-bench:
	$(call install-missing,$(BENCH_PACKAGES))
deps-check:
	$(call install-missing,$(CHECK_PACKAGES))
deps-cluster:
	$(call install-missing,$(CLUSTER_PACKAGES))
deps-docs:
	$(call install-missing,$(DOCS_PACKAGES))
deps-format:
	$(call install-missing,$(FORMAT_PACKAGES))
deps-fuzz:
	$(call install-missing,$(FUZZ_PACKAGES))
deps-soak:
	$(call install-missing,$(SOAK_PACKAGES))

demo: deps-demo
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_BENCH=OFF
	cmake --build build/release --target vorel-render vorel-play -j $(JOBS)
	./build/release/Tools/vorel-render

test: deps-test $(if $(SANITIZE),,format-check)
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DVOREL_BUILD_BENCH=OFF -DVOREL_SANITIZE=$(SANITIZE) -DVOREL_WERROR=$(WERROR)
	cmake --build $(TEST_BUILD) $(TEST_TARGET) -j $(JOBS)
	cd $(TEST_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) $(TEST_SELECT)

# One core, repetitions interleaved at random and the best of each case taken
# (the machine may be shared), then the tables. With BENCH_ARGS only the
# chosen part runs and the tables stay.
bench: bench-build
ifeq ($(BENCH_ARGS),)
	taskset -c 0 ./build/bench/Bench/vorel_bench --benchmark_repetitions=$(BENCH_REPETITIONS) \
	  --benchmark_min_time=$(BENCH_MIN_TIME) --benchmark_enable_random_interleaving=true \
	  --benchmark_out=build/bench/results.json --benchmark_out_format=json
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_BENCH=OFF
	cmake --build build/release --target vorel-render -j $(JOBS)
	python3 Bench/render_peers.py build/release/Tools/vorel-render build/peers build/bench/peers.md \
	  --cpu 0 --sizes $(BENCH_PEER_SIZES) --hours $(BENCH_PEER_HOURS)
	mkdir -p docs
	python3 Bench/performance_report.py build/bench/results.json docs/PERFORMANCE.md
else
	./build/bench/Bench/vorel_bench $(BENCH_ARGS)
endif

# Builds the benchmarks without running them (CI keeps them compiling).
bench-build: deps-bench
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF \
	  -DVOREL_BUILD_HOST=OFF -DVOREL_BUILD_TOOLS=OFF -DVOREL_WERROR=$(WERROR)
	cmake --build build/bench --target vorel_bench -j $(JOBS)

# Everything under clang++, so that its warnings are seen as g++'s are.
clang-build: deps-test deps-bench deps-check
	CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" \
	  -DVOREL_WERROR=$(WERROR)
	cmake --build build/clang -j $(JOBS)

# Needs the build of `make test` (build/test).
check-install: deps-check
	VOREL_WERROR=$(WERROR) .ci/check-install $(TEST_BUILD)

# Needs the build of `make test` (build/test); brings its vorel-render up to date.
cluster-test: deps-cluster
	cmake --build $(TEST_BUILD) --target vorel-render -j $(JOBS)
	Tests/Cluster/slurm-one-node.sh $(TEST_BUILD)/Tools/vorel-render

docs: deps-docs
	mkdir -p build/docs
	VOREL_VERSION=$(VERSION) doxygen docs/Doxyfile

# The harnesses and everything they reach, instrumented for coverage.
fuzz-build: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVOREL_BUILD_FUZZ=ON -DVOREL_SANITIZE=address,undefined -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_BENCH=OFF \
	  -DVOREL_BUILD_TOOLS=OFF -DVOREL_BUILD_EXAMPLES=OFF -DVOREL_INSTALL=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz-smoke: fuzz-build
	Tests/Fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZERS)

fuzz: fuzz-build
	Tests/Fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZERS)

soak: deps-soak
	cmake -S . -B build/soak -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOREL_BUILD_TESTS=OFF -DVOREL_BUILD_BENCH=OFF \
	  -DVOREL_BUILD_EXAMPLES=OFF -DVOREL_BUILD_SOAK=ON
	cmake --build build/soak --target vorel-render vorel_queue_soak -j $(JOBS)
	Bench/Soak/soak.sh build/soak $(SOAK_HOURS)

format: deps-format
	find API Platform Src Host Tests Bench Tools examples -name '*.h' -o -name '*.cpp' | xargs -r clang-format -i

format-check: deps-format
	git ls-files '*.h' '*.cpp' | xargs -r clang-format --dry-run -Werror

folder-check:
	.ci/check-folder-cycles

clean:
	rm -rf build
