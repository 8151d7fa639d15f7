# The notebook's platform firmware. `make help` lists the targets.
#
# Every target sets itself up: missing Debian packages are installed from Tools/Setup/Packages.txt, and EDK II
# 2022.11 is fetched and prepared once in a cache outside the work tree (EDK2_DIR=path selects another copy).

SHELL       := /bin/bash
.SHELLFLAGS := -eo pipefail -c
MAKEFLAGS   += --no-print-directory

TARGET      ?= DEBUG
JOBS        ?= $(shell nproc)
PYTHON      := /usr/bin/python3
BUILD       := Build
WORKSPACE   := $(BUILD)/Workspace
FIRMWARE    := $(BUILD)/Firmware
NOTEBOOK    := $(BUILD)/Notebook
PEI         := $(BUILD)/Pei
GENERATED   := $(BUILD)/Generated

# The deliverables, as the build leaves them: module, architecture.
DELIVERABLES := Caddowin:X64 Velloquin:X64 Quillabar:X64 QuillabarB6:X64 Pellavine:X64 SiliconPreMemPeim:IA32

.DEFAULT_GOAL := help
.PHONY: bench fuzz help setup generated firmware notebook run test test-forms test-host test-system format format-check reset-nvram clean
.PHONY: pei-image pei-runner run-pei test-pei stock-ovmf test-interop

help:
	@echo "Targets:"
	@echo "  make run           start the emulated notebook (DISK=image attaches a disk; KEYS=\"esc f10\" SHOT=file.png"
	@echo "                     presses keys as the firmware asks for them, saves the screen and exits;"
	@echo "                     SCENARIOS=\"setup=enter\" starts setup; F2 or Esc at start-up does too)"
	@echo "  make bench         the budgets: power-on to the loader against stock OVMF, the setup browser's speed and pool use"
	@echo "                     (runs without KVM), the memory module's size, stack and fast-boot share"
	@echo "  make test          check formatting, build everything, run the host and system tests"
	@echo "  make firmware      build the deliverables into $(FIRMWARE)/"
	@echo "  make notebook      build the emulated notebook's firmware image into $(NOTEBOOK)/"
	@echo "  make test-forms    check the compiled setup forms and string packages (builds the firmware first)"
	@echo "  make run-pei       boot the PEI phase on the simulated board (BOARD=file SEED=n BOOTS=cold,fast,warm,s3"
	@echo "                     PLACEMENT=1|2 TRACE=file); prints post codes, resets, PPIs and HOBs of each boot"
	@echo "  make test-host     GoogleTest host tests under AddressSanitizer and UBSan"
	@echo "  make fuzz          libFuzzer targets over every reader of outside bytes, each for FUZZ_SECONDS (600),"
	@echo "                     FUZZ_JOBS (4) at a time; FUZZ_TARGETS=\"SpdFuzz HeciFuzz\" picks some; then random input"
	@echo "                     in setup and failing variable writes in the notebook (FUZZ_SOAK=no: not those)"
	@echo "  make test-pei      boot the PEI image on the default board and check the runner's verdicts"
	@echo "  make test-system   pytest system tests that drive QEMU (TESTS=expression selects some)"
	@echo "  make test-interop  Debian's Linux and efibootmgr on the notebook (fetches Debian packages)"
	@echo "  make format        reformat the C++ sources; make format-check only checks them"
	@echo "  make reset-nvram   forget the notebook's stored variables"
	@echo "  make clean         remove $(BUILD)/"
	@echo "Settings: EDK2_DIR=path (another EDK II 2022.11 tree), TARGET=DEBUG|RELEASE, JOBS=n"

# --- Set-up -----------------------------------------------------------------------------------------------------

setup:
	@Tools/Setup/InstallPackages.sh

# The EDK II tree to build with, prepared on first use.
edk2 = $${EDK2_DIR:-$$(Tools/Setup/FetchEdk2.sh)}

EDK2_BUILD = $(PYTHON) Tools/Build/Edk2Build.py --edk2 "$$EDK2" --workspace $(WORKSPACE)

# --- Generated sources ------------------------------------------------------------------------------------------

# Pictures and glyphs drawn at build time into $(GENERATED), which the INFs that use them put on their include path.
# The generators rewrite a file only when its contents change, so an unchanged picture compiles nothing again; the
# stamps tell make when a generator has to run.
GENERATED_STAMPS := $(GENERATED)/.skin $(GENERATED)/.glyphs

generated: $(GENERATED_STAMPS)
	@$(PYTHON) Tools/Strings/StringPackages.py --all

FORCE:

$(GENERATED)/.skin: Tools/Generators/Skin.py Tools/Generators/CSource.py $(if $(wildcard $(GENERATED)/SkinPictures.inc),,FORCE) | setup
	@echo "Drawing the skin pictures"
	@$(PYTHON) Tools/Generators/Skin.py --out $(GENERATED)/SkinPictures.inc
	@touch $@

$(GENERATED)/.glyphs: Tools/Generators/Glyphs.py Tools/Generators/CSource.py $(shell git ls-files '*.uni' '*Strings/*.txt') \
                    $(if $(wildcard $(GENERATED)/FontGlyphData.inc),,FORCE) | setup
	@echo "Rendering the glyphs"
	@$(PYTHON) Tools/Generators/Glyphs.py --root . --out $(GENERATED)/FontGlyphData.inc
	@touch $@

# --- Firmware ---------------------------------------------------------------------------------------------------

firmware: setup generated
	@EDK2=$(edk2); \
	QZ_COMPILE_COMMANDS=1 $(EDK2_BUILD) --log $(BUILD)/Logs/firmware.log --what "the firmware" -- \
	  -a IA32 -a X64 -t GCC5 -b $(TARGET) -p QzPlatformPkg/QzPlatformPkg.dsc
	@mkdir -p $(FIRMWARE)
	@for entry in $(DELIVERABLES); do \
	  module=$${entry%:*}; arch=$${entry#*:}; \
	  cp $(WORKSPACE)/Build/QzPlatform/$(TARGET)_GCC5/$$arch/$$module.efi $(FIRMWARE)/; \
	done
	@$(PYTHON) Tools/Build/CompileCommands.py
	@echo "Firmware in $(FIRMWARE)/: $$(ls $(FIRMWARE) | tr '\n' ' ')"

NOTEBOOK_BUILD = $(WORKSPACE)/Build/Notebook/$(TARGET)_GCC5

notebook: setup generated
	@EDK2=$(edk2); \
	echo "Deriving the notebook's platform from EDK II's OVMF"; \
	$(PYTHON) Emulation/Notebook/DeriveNotebook.py --edk2 "$$EDK2" --out $(WORKSPACE)/Packages/QzNotebook; \
	$(EDK2_BUILD) --log $(BUILD)/Logs/notebook.log --what "the emulated notebook" -- \
	  -a X64 -t GCC5 -b $(TARGET) -p QzNotebook/Notebook.dsc -D BUILD_SHELL=FALSE
	@mkdir -p $(NOTEBOOK)
	@cp -u $(NOTEBOOK_BUILD)/FV/OVMF_CODE.fd $(NOTEBOOK_BUILD)/FV/OVMF_VARS.fd $(NOTEBOOK)/
	@while read -r module; do cp -u $(NOTEBOOK_BUILD)/X64/$$module.efi $(NOTEBOOK)/; done \
	  <$(WORKSPACE)/Packages/QzNotebook/DiskModules.txt
	@$(PYTHON) Emulation/Notebook/DemoDisk.py --loader $(NOTEBOOK)/TestLoader.efi --out $(NOTEBOOK)/DemoDisk.img
	@echo "Notebook firmware in $(NOTEBOOK)/"

run: notebook
	@$(PYTHON) Emulation/Notebook/Run.py --image $(NOTEBOOK) --state $(NOTEBOOK)/State $(if $(DISK),--disk "$(DISK)") \
	  $(if $(KEYS),--keys "$(KEYS)") $(if $(SHOT),--shot "$(SHOT)")

# EDK II's own OVMF, built unchanged from the same tree: the reference of the boot figure in `make bench`. The
# build is incremental like the notebook's, so only the first one costs time.
STOCK_OVMF       := $(BUILD)/StockOvmf
STOCK_OVMF_BUILD  = $(WORKSPACE)/Build/OvmfX64/$(TARGET)_GCC5

stock-ovmf: setup
	@EDK2=$(edk2); \
	$(EDK2_BUILD) --log $(BUILD)/Logs/stock-ovmf.log --what "EDK II's stock OVMF" -- \
	  -a X64 -t GCC5 -b $(TARGET) -p OvmfPkg/OvmfPkgX64.dsc -D BUILD_SHELL=FALSE
	@mkdir -p $(STOCK_OVMF)
	@cp -u $(STOCK_OVMF_BUILD)/FV/OVMF_CODE.fd $(STOCK_OVMF_BUILD)/FV/OVMF_VARS.fd $(STOCK_OVMF)/

# Every figure is measured and shown; the target fails when any is over its limit.
bench: notebook stock-ovmf pei-image pei-runner
	@status=0; \
	$(PYTHON) Tests/Bench/BootFigure.py --stock $(STOCK_OVMF) || status=1; \
	$(PYTHON) Tests/Bench/Bench.py || status=1; \
	$(PYTHON) Tests/Bench/MemoryFigures.py || status=1; \
	exit $$status

reset-nvram:
	@rm -f $(NOTEBOOK)/State/*.fd && echo "The notebook's variable store is reset; the next run starts from the built one."

# --- PEI on the simulated board ----------------------------------------------------------------------------------

# The silicon module as it ships, when it has been built; the image then holds it twice.
SILICON_EFI := $(FIRMWARE)/SiliconPreMemPeim.efi

pei-image: firmware
	@EDK2=$(edk2); mkdir -p $(WORKSPACE) $(PEI); \
	head -c 16384 /dev/zero | tr '\0' '\377' >$(WORKSPACE)/PeiSettings.bin; \
	silicon=(); \
	if [ -f $(SILICON_EFI) ]; then \
	  depex=$$(find $(WORKSPACE)/Build/QzPlatform/$(TARGET)_GCC5/IA32 -name SiliconPreMemPeim.depex -path '*OUTPUT*' | head -1); \
	  [ -n "$$depex" ] || { echo "error: the firmware build left no dependency expression for $(SILICON_EFI)"; exit 1; }; \
	  silicon=(-D SILICON=TRUE -D SILICON_PEIM=$(abspath $(SILICON_EFI)) -D SILICON_DEPEX=$$(realpath $$depex)); \
	  echo "The PEI image holds $(SILICON_EFI), placed twice"; \
	fi; \
	$(EDK2_BUILD) --log $(BUILD)/Logs/pei-image.log --what "the PEI image" -- \
	  -a IA32 -t GCC5 -b $(TARGET) -p QzPlatformPkg/Emulation/Pei/PeiImage.dsc "$${silicon[@]}"; \
	cp $(WORKSPACE)/Build/QzPeiImage/$(TARGET)_GCC5/FV/QZPEIIMAGE.fd $(PEI)/PeiImage.fd

pei-runner: setup
	@cmake -S Emulation -B $(BUILD)/PeiRunner -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >$(BUILD)/PeiRunner.configure.log || \
	  { cat $(BUILD)/PeiRunner.configure.log; echo "error: configuring the PEI runner failed"; exit 1; }
	@cmake --build $(BUILD)/PeiRunner -j $(JOBS) | grep -v '^\[' || true; \
	test "$${PIPESTATUS[0]}" -eq 0 || { echo "error: building the PEI runner failed"; exit 1; }

run-pei: pei-image pei-runner
	@$(BUILD)/PeiRunner/qz-pei-run --image $(PEI)/PeiImage.fd --board $(or $(BOARD),Emulation/Boards/Default.board) \
	  $(if $(SEED),--seed $(SEED)) --boots $(or $(BOOTS),cold) $(if $(PLACEMENT),--placement $(PLACEMENT)) \
	  $(if $(TRACE),--trace "$(TRACE)")

# A check of the runner: every boot of the default board ends well, and a broken board file is refused.
test-pei: pei-image pei-runner
	@$(PYTHON) Emulation/Pei/CheckRunPei.py --runner $(BUILD)/PeiRunner/qz-pei-run --image $(PEI)/PeiImage.fd

# --- Tests ------------------------------------------------------------------------------------------------------

test: format-check firmware notebook
	@$(FORM_TESTS)
	@$(MAKE) test-host
	@$(MAKE) test-pei
	@$(MAKE) test-system

# The setup forms and strings as the firmware build left them.
FORM_TESTS = TARGET=$(TARGET) $(PYTHON) -m pytest -q -p no:cacheprovider Tests/Forms

test-forms: firmware
	@$(FORM_TESTS)

# Quiet when green: the build's progress and each passing test are kept in logs, and only failures are shown.
test-host: setup generated
	@EDK2=$(edk2); mkdir -p $(BUILD)/Logs; \
	echo "Building the host tests"; \
	cmake -S Tests/Host -B $(BUILD)/HostTests -G Ninja -DEDK2_DIR="$$EDK2" -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >$(BUILD)/Logs/host-tests-configure.log 2>&1 || \
	  { cat $(BUILD)/Logs/host-tests-configure.log; echo "error: configuring the host tests failed"; exit 1; }; \
	$(PYTHON) Tools/Build/CompileCommands.py --host $(BUILD)/HostTests; \
	cmake --build $(BUILD)/HostTests -j $(JOBS) >$(BUILD)/Logs/host-tests-build.log 2>&1 || \
	  { grep -v -e '^\[' -e '^/usr/bin/c' $(BUILD)/Logs/host-tests-build.log | head -n 60; \
	    echo "error: building the host tests failed (log: $(BUILD)/Logs/host-tests-build.log)"; exit 1; }; \
	echo "Running the host tests"; \
	ctest --test-dir $(BUILD)/HostTests --output-on-failure --no-tests=error -j $(JOBS) >$(BUILD)/Logs/host-tests.log 2>&1 || \
	  { grep -v -e '^ *Start ' -e ' Passed ' $(BUILD)/Logs/host-tests.log; exit 1; }; \
	grep -E 'tests passed' $(BUILD)/Logs/host-tests.log

# The fuzz targets of Tests/Fuzz, built with clang (findings and logs under $(BUILD)/Fuzz), then the long runs of
# random input and failing variable writes in the notebook (FUZZ_SOAK=no leaves those out).
fuzz: setup generated
	@EDK2=$(edk2); Tests/Fuzz/Run.sh --edk2 "$$EDK2" --seconds $(or $(FUZZ_SECONDS),600) --jobs $(or $(FUZZ_JOBS),4) \
	  --build-jobs $(JOBS) $(FUZZ_TARGETS)
	@if [ "$(FUZZ_SOAK)" != no ]; then $(MAKE) notebook && \
	  $(PYTHON) -m pytest Tests/System -n $(JOBS) -q -p no:cacheprovider -m soak; fi

test-system: notebook pei-image
	@$(PYTHON) -m pytest Tests/System -n $(JOBS) -q -p no:cacheprovider -m "not soak" $(if $(TESTS),-k "$(TESTS)")

# Outside software against the notebook: Debian's kernel and efibootmgr (fetched with apt-get on first use).
test-interop: notebook
	@$(PYTHON) -m pytest Tests/System -n $(JOBS) -q -p no:cacheprovider -m interop $(if $(TESTS),-k "$(TESTS)")


# --- Formatting -------------------------------------------------------------------------------------------------

SOURCES = $$(git ls-files '*.cpp' '*.h' | grep -v '^Build/')

format: setup
	@clang-format -i $(SOURCES)

format-check: setup
	@clang-format --dry-run -Werror $(SOURCES) || { echo "error: run 'make format' to fix the formatting above"; exit 1; }

clean:
	rm -rf $(BUILD) compile_commands.json
