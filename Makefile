# The README's two commands, `make play` and `make test`, and their friends.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_TSAN ?= build-tsan
BUILD_PKG  ?= build-package
BUILD_FUZZ ?= build-fuzz
BUILD_WEB  ?= build-web
JOBS       ?= $(shell nproc)
# The tests wait on servers, browsers and the programs they start more than they compute, so twice
# as many run at once as there are cores.
CTEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_ARGS ?=

.PHONY: build-tsan test-tsan web play-web bench-web screenshots-web play server server-load server-scale bench test test-sanitize build build-sanitize deps contact-sheet screenshots format format-check clean package fuzz build-fuzz crash-test test-valgrind

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

play: build
	@scripts/play $(BUILD)

# The game in a browser: $(BUILD_WEB)/site/ (scripts/build-web; the WebAssembly libraries are built
# once from Debian's sources into a cache outside the tree, scripts/build-web-deps).
web: deps $(BUILD)/build.ninja
	@scripts/build-web $(BUILD) $(BUILD_WEB) $(JOBS)

# The quiz server serving that site at /play/ on 127.0.0.1:8642; it prints the address to open.
play-web: web
	cmake --build $(BUILD) --target tarncup-server -j $(JOBS)
	@mkdir -p $(BUILD)/server-data && chmod 700 $(BUILD)/server-data
	@echo "play-web: open http://127.0.0.1:8642/play/ in a browser"
	$(BUILD)/server/tarncup-server --db $(BUILD)/server-data/tarncup-server.db \
	    --facebook dev --friends server/dev-friends.json --web-root $(BUILD_WEB)/site $(SERVER_ARGS)

# The quiz server alone on 127.0.0.1:8642, the game's default address; SERVER_ARGS adds flags
# (tarncup-server --help).
server: build
	@mkdir -p $(BUILD)/server-data && chmod 700 $(BUILD)/server-data
	$(BUILD)/server/tarncup-server --db $(BUILD)/server-data/tarncup-server.db \
	    --facebook dev --friends server/dev-friends.json $(SERVER_ARGS)

# 2000 uploads from 50 clients over loopback; prints requests per second and latencies.
server-load: build
	$(BUILD)/tests/test_server_load

# 1 000 000 results on one quiz, on SQLite and on PostgreSQL: upload and leaderboard latencies while
# 8 clients read the board.
server-scale: build
	$(BUILD)/tests/server_scale sqlite
	$(BUILD)/tests/server_scale postgres

# The game's speed and memory figures against the machine's limits, measured in the same run, as one
# table (scripts/bench; a few minutes on two cores). PARTS picks rows, e.g. PARTS="launch memory".
bench: build
	@scripts/bench $(BUILD) $(PARTS)

# The browser build too, so that the web test plays this tree's site.
# The browser version's figures: transfer size, first frame and frame times in headless Chromium.
bench-web: web
	cmake --build $(BUILD) --target tarncup-server -j $(JOBS)
	node bench/web/bench.mjs $(BUILD_WEB)/site $(BUILD)/server/tarncup-server

test: build
	@$(MAKE) --no-print-directory web
	ctest --test-dir $(BUILD) --output-on-failure -j $(CTEST_JOBS)

# The sanitizer tree is clang's (the native one GCC's), so CI sees both compilers' warnings. It and
# the ThreadSanitizer tree compile the libraries in batches of files (TARNCUP_UNITY_LIBRARIES).
$(BUILD_ASAN)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNCUP_SANITIZE=ON -DTARNCUP_BUILD_BENCH=OFF \
	    -DTARNCUP_UNITY_LIBRARIES=ON $(CMAKE_ARGS)

build-sanitize: deps $(BUILD_ASAN)/build.ninja
	cmake --build $(BUILD_ASAN) -j $(JOBS)

test-sanitize: build-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(CTEST_JOBS)

# The quiz server is the one part with threads: its targets alone under ThreadSanitizer, and the
# server's tests (label server) run on them; any race reported fails the run. The memory limits'
# test is left out: it measures the process's size, which the sanitizer's shadow memory swells.
$(BUILD_TSAN)/build.ninja:
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNCUP_TSAN=ON \
	    -DTARNCUP_BUILD_BENCH=OFF -DTARNCUP_UNITY_TESTS=ON -DTARNCUP_UNITY_LIBRARIES=ON $(CMAKE_ARGS)

build-tsan: deps $(BUILD_TSAN)/build.ninja
	cmake --build $(BUILD_TSAN) --target tarncup-server test_server test_server_http test_server_pages test_server_load assets-db -j $(JOBS)

# Under the race detector the servers' threads compute rather than wait, and the tests of which
# connection gives way read the order of their arrivals across the server's loops: one test a core.
test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/server/tsan.supp \
	    ctest --test-dir $(BUILD_TSAN) --output-on-failure -L server -E '^MemoryAttacks$$' -j $(JOBS)

# The two Debian packages, tarncup_<version>_<arch>.deb and tarncup-server_<version>_<arch>.deb, in
# $(BUILD_PKG)/packages/, from a release tree with no build-tree paths compiled in.
$(BUILD_PKG)/build.ninja:
	cmake -S . -B $(BUILD_PKG) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	    -DTARNCUP_PACKAGE=ON -DTARNCUP_BUILD_TESTS=OFF -DTARNCUP_BUILD_BENCH=OFF $(CMAKE_ARGS)

package: deps $(BUILD_PKG)/build.ninja
	cmake --build $(BUILD_PKG) -j $(JOBS)
	cd $(BUILD_PKG) && cpack -G DEB
	@ls -1 $(BUILD_PKG)/packages/*.deb

# The engine's, the test support's and the store's tests under Valgrind memcheck (tests/valgrind/run).
test-valgrind: build
	tests/valgrind/run $(BUILD)

# The crash harness alone with 200 kills (make test makes 20); CRASH_SEED picks another sequence.
crash-test: build
	TARNCUP_CRASH_KILLS=$(or $(CRASH_KILLS),200) TARNCUP_CRASH_SEED=$(or $(CRASH_SEED),26) \
	    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
	    $(BUILD)/tests/test_e2e --gtest_filter='CrashHarness.*'

# libFuzzer targets (fuzz/) built with clang under ASan and UBSan in a configuration of their own,
# each run FUZZ_SECONDS (default 60) from the seeds the real server gives; fails on any finding.
$(BUILD_FUZZ)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNCUP_FUZZ=ON \
	    -DTARNCUP_BUILD_TESTS=OFF -DTARNCUP_BUILD_BENCH=OFF $(CMAKE_ARGS)

build-fuzz: deps $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) --target fuzz-targets -j $(JOBS)

fuzz: build-fuzz
	fuzz/run $(BUILD_FUZZ) $(FUZZ_TARGETS)

contact-sheet: build
	cmake --build $(BUILD) --target contact-sheet

# Every screen the end-to-end cases pass through, played by the driver against the quiz server, at
# 4:3, 3:2 and 19.5:9 into docs/screenshots/<width>x<height>/, where the README takes its pictures.
SCREEN_SHAPES ?= 1024x768 960x640 2340x1080
screenshots: build
	@for shape in $(SCREEN_SHAPES); do \
	    echo "screenshots: $$shape"; \
	    rm -rf docs/screenshots/$$shape; \
	    TARNCUP_E2E_WINDOW=$$shape TARNCUP_SCREENSHOTS_DIR=$(CURDIR)/docs/screenshots/$$shape \
	        $(BUILD)/tests/test_e2e --gtest_filter=-WindowHost.* --gtest_brief=1 || exit 1; \
	done
	@echo "screenshots: compressing"
	@find docs/screenshots -name '*.png' -print0 | xargs -0 -n 4 -P $(JOBS) mogrify -strip \
	    -define png:compression-level=9 -define png:compression-filter=5 -define png:compression-strategy=1

# The browser version's screens, and the server's public pages, from Chromium itself into
# docs/screenshots/web/.
screenshots-web: web
	cmake --build $(BUILD) --target tarncup-server -j $(JOBS)
	rm -rf docs/screenshots/web
	node tests/web/screenshots.mjs $(BUILD_WEB)/site $(BUILD)/server/tarncup-server $(CURDIR)/docs/screenshots/web
	TARNCUP_SCREENSHOTS_DIR=$(CURDIR)/docs/screenshots/web TARNCUP_SERVER_PROGRAM=$(BUILD)/server/tarncup-server \
	    node --test tests/web/pages.test.mjs
	@find docs/screenshots/web -name '*.png' -print0 | xargs -0 -n 4 -P $(JOBS) mogrify -strip \
	    -define png:compression-level=9 -define png:compression-filter=5 -define png:compression-strategy=1

format: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target format

format-check: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target format-check

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_PKG) $(BUILD_FUZZ) $(BUILD_WEB)
