# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
WERROR ?= ON

# The programs `make run` starts; `make build` (and so `make test`) builds everything.
PROGRAMS ?= kavlo kavlo-publish

.PHONY: run test deps configure build programs install package bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKAVLO_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
# A few tests wait on real servers, downloads and threads and can miss a deadline on a loaded
# machine: a failed test runs once more, and both runs stay in the output.
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2

programs: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAMS)

run: programs
	@scripts/run-app.sh $(BUILD_DIR)

# Installs into PREFIX (default /usr/local; DESTDIR stages it elsewhere).
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages (kavlo, kavlo-publish, kavlo-server, kavlo-common), in the build folder.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	@rm -rf $(BUILD_DIR)
