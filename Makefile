# The everyday commands. Each installs what is missing first (scripts/install-deps).

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
comma := ,

.PHONY: run test build bench deps clean test-sanitize test-thread

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds and runs the server on the development data folder ./data.
run: build
	$(BUILD_DIR)/quorva-server

# Builds and runs every test: unit, HTTP, browser.
test: build
	cd $(BUILD_DIR) && QUORVA_NO_UPDATE_CHECK=1 ctest --output-on-failure -j $(JOBS) --timeout 600

# Sanitizer runs, each in a build folder of its own where every target (the server the HTTP tests
# start included) is built with the sanitizers. ASan, LSan and TSan reports go to files named after
# the program and its process id, so a report from a server started by a test (its leak check
# runs when SIGTERM stops it) fails the run even when the test never looks at how that server
# ended; any report file left behind fails the target. g++'s UBSan runtime always writes to
# standard error, so its reports are fatal instead: the process stops at the first one, which
# fails the test (a server stopped that way answers no more requests).
SANITIZE_BUILD_DIR ?= build-sanitize
THREAD_BUILD_DIR ?= build-thread
SANITIZER_TARGETS := quorva-server quorva-unit-tests quorva-http-tests
SANITIZER_REPORTS = $(abspath $(1))/sanitizer-reports
# The tests that run threads side by side, for the thread sanitizer (ctest -R over gtest names).
THREAD_TESTS := ^(Ledger\.(Concurrent|Sliced)|GstLinesInParts\.|GstScreen\.PaymentsBasis|Overview\.|ReportBooks\.InvoicesAndBillsTogether|HealthChecks\.UnbalancedEntriesAreFoundAcrossSlices|LogFile\.RecordsFromManyThreads|TemplateEnvironment\.Concurrent|WriteLock\.|CrashSafety\.|TransactionScreens\.SimultaneousClicks|DocumentScreens\.SimultaneousPayments|BankImport\.TwoImportsAtOnce|ConcurrentWriters\.|SignInThrottle\.|SignInThrottleScreens\.)

# Configures folder $(1) with the sanitizers $(2) and builds the test targets.
define build_sanitized
	cmake -S . -B $(1) -G Ninja $(CMAKE_FLAGS) -DQUORVA_SANITIZE=$(2)
	cmake --build $(1) -j $(JOBS) --target $(SANITIZER_TARGETS)
endef

# Runs ctest in folder $(1) with the runtime options $(2) and the ctest arguments $(3); prints
# and fails on any report file.
define run_sanitized
	rm -rf $(call SANITIZER_REPORTS,$(1)) && mkdir -p $(call SANITIZER_REPORTS,$(1))
	cd $(1) && status=0; \
	  env QUORVA_NO_UPDATE_CHECK=1 $(2) ctest --output-on-failure -j $(JOBS) --timeout 1200 $(3) || status=1; \
	  if [ -n "$$(ls -A $(call SANITIZER_REPORTS,$(1)))" ]; then \
	    cat $(call SANITIZER_REPORTS,$(1))/*; echo "Sanitizer reports above (kept in $(call SANITIZER_REPORTS,$(1)))"; status=1; \
	  fi; \
	  exit $$status
endef

# Unit and HTTP tests under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
# The browser test is left out: it drives the same server as the HTTP tests, through Chromium; so
# is the desktop test, whose program this build does not make.
test-sanitize: deps
	$(call build_sanitized,$(SANITIZE_BUILD_DIR),address$(comma)undefined)
	$(call run_sanitized,$(SANITIZE_BUILD_DIR),\
	  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:log_exe_name=1:log_path=$(call SANITIZER_REPORTS,$(SANITIZE_BUILD_DIR))/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1,\
	  -E '^(browser|desktop)$$')

# The tests that run threads side by side, under ThreadSanitizer.
test-thread: deps
	$(call build_sanitized,$(THREAD_BUILD_DIR),thread)
	$(call run_sanitized,$(THREAD_BUILD_DIR),\
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(abspath tests/tsan.supp):log_exe_name=1:log_path=$(call SANITIZER_REPORTS,$(THREAD_BUILD_DIR))/tsan,\
	  -R '$(THREAD_TESTS)')

# libFuzzer targets (fuzz/, a clang-14 project of its own) for the code that reads outside input:
# builds them in FUZZ_BUILD_DIR and runs each for FUZZ_SECONDS (or FUZZ_RUNS executions, whichever
# comes first) on a copy of its corpus; fails on any crash, leak, timeout or sanitizer report.
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?=
.PHONY: fuzz
fuzz: deps
	FUZZ_BUILD_DIR=$(abspath $(FUZZ_BUILD_DIR)) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) fuzz/run

# Benchmarks: never part of the test run's pass or fail.
# BENCH_ENTRIES sets the size of the synthetic books (100000; 10000 for a quick run); they are
# kept in $(BUILD_DIR)/bench-books, or BENCH_BOOKS_DIR, for the next run. ledger, hledger and
# GNU time are installed here only (install-deps --bench), never for the tests.
BENCH_ENTRIES ?= 100000
bench: build
	@scripts/install-deps --bench
	cmake --build $(BUILD_DIR) --target quorva-bench -j $(JOBS)
	BUILD_DIR=$(abspath $(BUILD_DIR)) BENCH_ENTRIES=$(BENCH_ENTRIES) bench/run

clean:
	rm -rf $(BUILD_DIR)
