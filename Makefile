# Quillmere: `make run` starts the devservice and the desktop program against it;
# `make test` runs every test. Both install what is missing first.

BUILD      ?= build
HOST_BUILD := $(BUILD)/host
BINARY     := $(HOST_BUILD)/quillmere
JOBS       ?= $(shell nproc)
DEVSERVICE := $(wildcard devservice/package.json)

.PHONY: all bootstrap client host build run test test-host test-client test-devservice test-desktop \
        lint format bench install-desktop-entry uninstall-desktop-entry clean

all: build

bootstrap:
	@scripts/bootstrap

client:
	cd client && npm run build

$(HOST_BUILD)/CMakeCache.txt:
	cmake -S host -B $(HOST_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

host: client $(HOST_BUILD)/CMakeCache.txt
	cmake --build $(HOST_BUILD) -j $(JOBS)

build: bootstrap
	$(MAKE) host

run: build
ifneq ($(DEVSERVICE),)
	@scripts/run-with-devservice $(BINARY)
else
	$(BINARY)
endif

test: build
	$(MAKE) lint
	$(MAKE) test-host test-client test-devservice test-desktop

test-host:
	cd $(HOST_BUILD) && ctest --output-on-failure -j $(JOBS)

test-client:
	cd client && npm test

test-devservice:
ifneq ($(DEVSERVICE),)
	cd devservice && npm test
endif

test-desktop:
	cd e2e && npm run test:desktop

lint:
	clang-format --dry-run -Werror $$(git ls-files 'host/*.cpp' 'host/*.hpp' 'host/*.c')
	cd client && npm run lint && npm run typecheck
	cd e2e && npm run typecheck

format:
	clang-format -i $$(git ls-files 'host/*.cpp' 'host/*.hpp' 'host/*.c')
	cd client && npx biome check --write .

bench: build
	bench/startup/run
ifneq ($(DEVSERVICE),)
	cd devservice && npm run bench
endif

# Registers quillmere: links with the desktop for this user (never done implicitly).
install-desktop-entry: build
	scripts/desktop-entry install $(abspath $(BINARY))

uninstall-desktop-entry:
	scripts/desktop-entry uninstall

clean:
	rm -rf $(BUILD) client/dist
