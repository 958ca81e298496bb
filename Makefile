# make run   installs what is missing, builds and starts Velmora
# make test  installs what is missing, builds and runs every test
# make deb   builds the Debian package in build-deb/ and checks it with lintian
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: deps build run test check-asan check-tsan check-fuzz fuzz bench clean deb walk
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20
DEB_BUILD ?= build-deb

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-velmora.sh $(BUILD)/velmora/velmora $(ARGS)

# Unit tests under the address and undefined-behaviour sanitizers, then the
# whole suite; CTest's summary of the whole suite is the last thing printed.
test: build check-asan check-tsan check-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

check-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE="address;undefined" -DVELMORA_WITH_GUI=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|integration'

# The threaded jobs (tools, network, CD rip), the hand-over to the main
# loop and the bridge server's own thread under the thread sanitizer.
check-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=thread -DVELMORA_WITH_GUI=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD)/tests/jobs && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_BUILD)/tests/net && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_BUILD)/tests/cd && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_BUILD)/tests/unit && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R 'CallOnUiThread|BridgeServer|AnyThread'

# Every fuzzer for FUZZ_SECONDS each (short in CI; `make fuzz FUZZ_SECONDS=600` for a long run).
check-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON -DVELMORA_WITH_GUI=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	./tests/fuzz/run-all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz: check-fuzz

deb: deps
	JOBS=$(JOBS) ./scripts/build-deb.sh $(DEB_BUILD)

# The random walks over the start page, longer than in `make test`:
# WALK_STEPS steps in the page engine, WALK_E2E_STEPS against the real
# program, both from WALK_SEED (`make walk WALK_STEPS=200000 WALK_SEED=7`).
WALK_STEPS ?= 100000
WALK_E2E_STEPS ?= 400
WALK_SEED ?= 1
walk: build
	cd $(BUILD)/tests/pages && WALK_STEPS=$(WALK_STEPS) WALK_SEED=$(WALK_SEED) ./page_walk_tests
	cd $(BUILD)/tests/e2e/walk && WALK_E2E_STEPS=$(WALK_E2E_STEPS) WALK_E2E_SEED=$(WALK_SEED) ./walk_e2e_tests

bench: build
	./bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(DEB_BUILD)
