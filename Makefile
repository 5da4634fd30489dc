# make run: install what is missing, build the game alone, start it.
# make test: install what is missing, build, run every test headless.
# make bench: build and run the benchmarks; bench_game prints the whole game's
#   table (update and frame cost, idle and under a background load, the worst
#   frames, speed, memory, start-up) in a few minutes; bench_compare sets our
#   drawing beside SDL's default way of drawing and the floor of a frame.
# make check: every test, the slow ones (tests/slow/) included, and a whole-stage
#   autopilot run under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/.
# make fuzz: builds the libFuzzer targets with clang in build-fuzz/ and runs
#   each for FUZZ_SECONDS on a copy of its seed corpus from fuzz/corpus/.
BUILD := build
# dpkg-dev: dpkg-buildflags gives the build Debian's hardening flags.
PACKAGES := cmake g++ make pkg-config libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev \
            libsdl2-image-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho \
            libgtest-dev nlohmann-json3-dev python3 dpkg-dev
# What make test needs beyond the build: the install and package tests.
TEST_PACKAGES := file desktop-file-utils man-db lintian appstream
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS := $(shell nproc 2>/dev/null || echo 2)

ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS := 60
FUZZ_TARGETS := $(patsubst fuzz/%.cpp,%,$(wildcard fuzz/fuzz_*.cpp))
# An autopilot run long enough for both bosses to appear.
CHECK_AUTOPILOT_FRAMES := 12000
# A fixed seed, so that a failure here can be played again.
CHECK_AUTOPILOT_SEED := 1
# Leaks are checked: fontconfig keeps its configuration for the life of the process,
# and tools/lsan.supp names it, so that a leak of our own still fails.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Installs those of the Debian packages $(1) that are not installed yet.
install_missing = missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

.PHONY: all deps test-deps configure build run test bench format clean check fuzz fuzz-deps install uninstall deb

all: build

deps:
	@$(call install_missing,$(PACKAGES))

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# The game alone: what make run needs.
build: configure
	cmake --build $(BUILD) -j $(JOBS) --target mojidan

# The game plays the build tree's copy of the data (see CMakeLists.txt), so
# that a key binding saved while playing never rewrites a file of the source.
run: build
	cd $(BUILD) && ./mojidan

test-deps: deps
	@$(call install_missing,$(TEST_PACKAGES))

test: test-deps configure
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target mojidan bench_draw bench_fire bench_grid bench_game bench_compare
	./$(BUILD)/bench/bench_draw
	./$(BUILD)/bench/bench_fire
	./$(BUILD)/bench/bench_grid
	./$(BUILD)/bench/bench_game
	./$(BUILD)/bench/bench_compare

check: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOJIDAN_SANITIZE=ON \
	  -DMOJIDAN_BENCH=OFF -DMOJIDAN_SLOW_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	  ctest --output-on-failure -j $(JOBS)
	@dir=$$(mktemp -d) && cp -r mydat "$$dir/" && cd "$$dir" && \
	  echo "autopilot: $(CHECK_AUTOPILOT_FRAMES) passes under the sanitizers" && \
	  $(SANITIZER_ENV) $(CURDIR)/$(ASAN_BUILD)/mojidan --headless --autopilot --seed $(CHECK_AUTOPILOT_SEED) \
	    --frames $(CHECK_AUTOPILOT_FRAMES) && rm -rf "$$dir"

# clang with its libFuzzer runtime, needed for make fuzz only.
fuzz-deps: deps
	@$(call install_missing,clang libclang-rt-14-dev)

# Each target runs FUZZ_SECONDS on a scratch copy of its seeds; what it finds
# is written to build-fuzz/findings/<target>/. The targets work in a folder of
# their own, so every path given to them is absolute.
fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DMOJIDAN_FUZZ=ON -DMOJIDAN_TESTS=OFF -DMOJIDAN_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings/$$t; \
	  if [ -d fuzz/corpus/$$t ]; then cp -n fuzz/corpus/$$t/* $(FUZZ_BUILD)/corpus/$$t/ 2>/dev/null || true; fi; \
	  echo "== $$t: $(FUZZ_SECONDS) s"; \
	  $(SANITIZER_ENV) ./$(FUZZ_BUILD)/fuzz/$$t $(CURDIR)/$(FUZZ_BUILD)/corpus/$$t \
	    -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
	    -close_fd_mask=2 -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/$(FUZZ_BUILD)/findings/$$t/; \
	done

# make install [PREFIX=/usr/local] [DESTDIR=...]: the program, its data, the
# desktop entry, icons, manual page and documents. It records where it
# installed and what (the DESTDIR, the PREFIX, then cmake's manifest) in
# $(INSTALLED): cmake's own manifest is rewritten by every cpack and ctest run.
# make uninstall removes the recorded files that lie under that root and names
# the others on stderr (dist/uninstall.sh).
PREFIX := /usr/local
INSTALLED = $(BUILD)/installed.txt
install: build
	cmake --build $(BUILD) -j $(JOBS) --target manual changelog
	cmake --install $(BUILD) --prefix $(PREFIX)
	@{ echo "DESTDIR=$$(if [ -n "$$DESTDIR" ]; then realpath -m -- "$$DESTDIR"; fi)"; \
	  echo "PREFIX=$$(realpath -m -- "$(PREFIX)")"; \
	  cat $(BUILD)/install_manifest.txt; echo; } > $(INSTALLED)

# DESTDIR and PREFIX, when given, must be the install's.
uninstall:
	@sh dist/uninstall.sh $(INSTALLED) "$$DESTDIR" "$(if $(filter command,$(origin PREFIX)),$(PREFIX))"

# make deb: mojidan_<version>_<arch>.deb in this folder, from the install rules.
# It builds what the package holds (the game, its manual page and changelog)
# and no more: cpack itself builds nothing (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).
deb: test-deps build
	cmake --build $(BUILD) -j $(JOBS) --target manual changelog
	cd $(BUILD) && cpack -G DEB
	cp $(BUILD)/mojidan_*.deb .

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
