# Quillmere: `make run` starts the devservice and the desktop program against it;
# `make test` runs every test. Both install what is missing first: `make run` what building
# and running need, `make test` the test tools too.

BUILD      ?= build
HOST_BUILD := $(BUILD)/host
BINARY     := $(HOST_BUILD)/quillmere
JOBS       ?= $(shell nproc)
DEVSERVICE := $(wildcard devservice/package.json)
# The devservice's port for `make run` and `make run-web` (the client is built for it), and how
# many seconds its first start, which seeds the demo community, may take.
DEV_PORT   ?= 4010
DEV_WAIT   ?= 300
# What scripts/bootstrap installs: run (build and run) or test (everything).
BOOTSTRAP_FOR ?= test

.PHONY: all bootstrap client host build run run-web test test-host test-client test-devservice test-scripts test-web test-desktop \
        lint format bench bench-tray fuzz fuzz-smoke fuzz-build run-fuzzers install-desktop-entry uninstall-desktop-entry clean

all: build

bootstrap:
	@scripts/bootstrap --for $(BOOTSTRAP_FOR)

# Running needs the build tools and libraries, Node and ffmpeg, not the test tool chain.
run run-web install-desktop-entry: BOOTSTRAP_FOR = run

CLIENT_SOURCES := $(shell find client/src client/public -type f 2>/dev/null) \
                  client/index.html client/vite.config.ts client/package-lock.json

# The client names the devservice's address at build time. This file holds the port it was
# built for, and changes only with DEV_PORT, so the client is rebuilt for another port.
DEV_PORT_STAMP := $(BUILD)/dev-port
$(DEV_PORT_STAMP): FORCE
	@mkdir -p $(BUILD); [ "$$(cat $@ 2>/dev/null)" = "$(DEV_PORT)" ] || echo "$(DEV_PORT)" >$@
CLIENT_ENV := $(if $(filter-out 4010,$(DEV_PORT)),VITE_API_BASE=http://127.0.0.1:$(DEV_PORT)/ VITE_REVERB_PORT=$(DEV_PORT))

# The client is rebuilt (and so repacked into the host) only when its sources or DEV_PORT change.
client/dist/index.html: $(CLIENT_SOURCES) $(DEV_PORT_STAMP)
	cd client && $(CLIENT_ENV) npm run build

client: client/dist/index.html

$(HOST_BUILD)/CMakeCache.txt:
	cmake -S host -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

host: client $(HOST_BUILD)/CMakeCache.txt
	cmake --build $(HOST_BUILD) -j $(JOBS)

build: bootstrap
	$(MAKE) host

# The desktop program against a devservice that stops with it. Needs a desktop session
# (or: xvfb-run -a make run).
run: build
ifneq ($(DEVSERVICE),)
	@scripts/run-with-devservice --port $(DEV_PORT) --wait $(DEV_WAIT) $(BINARY)
else
	$(BINARY)
endif

# The devservice alone, serving the web build at its origin, until Ctrl-C: no display needed.
run-web: bootstrap
	$(MAKE) client
	@scripts/run-with-devservice --port $(DEV_PORT) --wait $(DEV_WAIT)

test: build
	$(MAKE) lint
	$(MAKE) test-host fuzz-smoke test-client test-devservice test-scripts test-web test-desktop

test-host:
	cd $(HOST_BUILD) && ctest --output-on-failure -j $(JOBS)

test-client:
	cd client && npm test

test-devservice:
ifneq ($(DEVSERVICE),)
	cd devservice && npm test
endif

# The launcher behind `make run`, against a real devservice.
test-scripts:
	node --test scripts/tests/*.test.mjs

test-web:
	cd e2e && npm run test:web

test-desktop:
	cd e2e && npm run test:desktop

# libFuzzer on the parsers of page, tray and picture input, with ASan and UBSan, in a clang build
# of its own. fuzz-smoke (part of test) runs each for a few seconds, fuzz for longer.
FUZZ_BUILD   := $(BUILD)/fuzz
FUZZERS      := command_args menu_ids page_call png_header
FUZZ_SECONDS ?= 300

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S host -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON -DQM_BUILD_TESTS=OFF

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))

fuzz-smoke: fuzz-build
	$(MAKE) run-fuzzers FUZZ_SECONDS=5

fuzz: fuzz-build
	$(MAKE) run-fuzzers

run-fuzzers:
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f && \
	  echo "fuzz_$$f for $(FUZZ_SECONDS) s" && \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$f $(FUZZ_BUILD)/corpus/$$f host/fuzz/seeds/$$f -dict=host/fuzz/$$f.dict \
	    -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ 2>$(FUZZ_BUILD)/fuzz_$$f.log \
	    || { tail -n 40 $(FUZZ_BUILD)/fuzz_$$f.log; exit 1; }; \
	  grep -E '^stat::number_of_executed_units' $(FUZZ_BUILD)/fuzz_$$f.log; \
	done

lint:
	clang-format --dry-run -Werror $$(git ls-files 'host/*.cpp' 'host/*.hpp' 'host/*.c')
	cd client && npm run lint && npm run typecheck
	cd e2e && npm run typecheck

format:
	clang-format -i $$(git ls-files 'host/*.cpp' 'host/*.hpp' 'host/*.c')
	cd client && npx biome check --write .

bench: build
	bench/startup/run
	bench/bridge/run
	bench/realtime/run
	bench/tray/run
	bench/chat/realtime/run
	bench/dialogs/run
	bench/chat/insert
	bench/chat/snapshot/run
	bench/chat/conversation/run
	bench/chat/rows/run
	bench/uploads/run
	bench/voice/run
ifneq ($(DEVSERVICE),)
	cd devservice && npm run bench
endif

# sync_tray timing and memory of the host under a tray host.
bench-tray: build
	bench/tray/run

# Registers quillmere: links with the desktop for this user (never done implicitly).
install-desktop-entry: build
	scripts/desktop-entry install $(abspath $(BINARY))

uninstall-desktop-entry:
	scripts/desktop-entry uninstall

clean:
	rm -rf $(BUILD) client/dist

FORCE:
.PHONY: FORCE
