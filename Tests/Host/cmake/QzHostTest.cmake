# The host build: compile flags, EDK II's libraries, the stand-ins, and qz_host_test() for the test programs.
#
#   qz_host_test(NAME <name> SOURCES <test sources...> [PRODUCT <product sources, from the repository root...>]
#                [CALLER <module name>])
#
# makes one GoogleTest program whose tests ctest runs one by one. CALLER is the module name the product code sees
# in gEfiCallerBaseName (the test's name when omitted).

set(QZ_SUPPORT_DIR "${CMAKE_CURRENT_LIST_DIR}/../Support")
set(QZ_GENERATED_DIR "${CMAKE_BINARY_DIR}/Generated")

# --- The AutoGen equivalent, from the package declarations -------------------------------------------------------

set(QZ_EDK2_LIBRARY_INFS
  "${EDK2_DIR}/MdePkg/Library/BaseLib/BaseLib.inf"
  "${EDK2_DIR}/MdePkg/Library/BaseMemoryLib/BaseMemoryLib.inf"
  "${EDK2_DIR}/MdePkg/Library/BasePrintLib/BasePrintLib.inf"
  "${EDK2_DIR}/MdePkg/Library/UefiDevicePathLib/UefiDevicePathLib.inf"
  "${EDK2_DIR}/MdePkg/Library/UefiLib/UefiLib.inf")
set(QZ_DECS "${EDK2_DIR}/MdePkg/MdePkg.dec" "${EDK2_DIR}/MdeModulePkg/MdeModulePkg.dec" "${EDK2_DIR}/OvmfPkg/OvmfPkg.dec")

file(GLOB_RECURSE QZ_PRODUCT_INFS CONFIGURE_DEPENDS "${QZ_ROOT}/*.inf")
list(FILTER QZ_PRODUCT_INFS EXCLUDE REGEX "^${QZ_ROOT}/Build/")

set(QZ_GENERATE_ARGUMENTS --package-dec "${QZ_ROOT}/QzPlatformPkg.dec" --dsc "${QZ_ROOT}/QzPlatformPkg.dsc"
  --out "${QZ_GENERATED_DIR}")
foreach(dec IN LISTS QZ_DECS)
  list(APPEND QZ_GENERATE_ARGUMENTS --dec "${dec}")
endforeach()
foreach(inf IN LISTS QZ_EDK2_LIBRARY_INFS QZ_PRODUCT_INFS)
  list(APPEND QZ_GENERATE_ARGUMENTS --inf "${inf}")
endforeach()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_LIST_DIR}/GenerateAutoGen.py" ${QZ_GENERATE_ARGUMENTS}
  RESULT_VARIABLE QZ_GENERATE_RESULT)
if(NOT QZ_GENERATE_RESULT EQUAL 0)
  message(FATAL_ERROR "generating the GUID and PCD definitions from the package declarations failed")
endif()
# A change to a declaration or an INF configures again, and so regenerates.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${QZ_ROOT}/QzPlatformPkg.dec" "${QZ_ROOT}/QzPlatformPkg.dsc" "${CMAKE_CURRENT_LIST_DIR}/GenerateAutoGen.py"
  ${QZ_DECS} ${QZ_PRODUCT_INFS})

# --- Flags ---------------------------------------------------------------------------------------------------------

# EFIAPI is the firmware's calling convention here too, so that a stand-in or a test callback with the wrong
# convention does not compile.
add_library(qz_host_flags INTERFACE)
target_compile_options(qz_host_flags INTERFACE
  -m64 -g -O1 -fno-omit-frame-pointer -fshort-wchar -fno-strict-aliasing
  -fsanitize=address,undefined -fno-sanitize-recover=all
  "-DEFIAPI=__attribute__((ms_abi))"
  -include "${QZ_SUPPORT_DIR}/HostAutoGen.h"
  $<$<COMPILE_LANGUAGE:C>:-std=gnu11 -fexceptions>
  $<$<COMPILE_LANGUAGE:CXX>:-std=c++20>)
target_link_options(qz_host_flags INTERFACE -m64 -fsanitize=address,undefined -fno-sanitize-recover=all)
target_include_directories(qz_host_flags INTERFACE
  "${QZ_GENERATED_DIR}" "${QZ_SUPPORT_DIR}" "${QZ_ROOT}/Include"
  "${EDK2_DIR}/MdePkg/Include" "${EDK2_DIR}/MdePkg/Include/X64" "${EDK2_DIR}/MdeModulePkg/Include"
  "${EDK2_DIR}/OvmfPkg/Csm/Include")

# Our own code is held to warnings as errors, as in the firmware build; EDK II's sources are compiled as they are.
set(QZ_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

# --- EDK II's libraries and the stand-ins, as one archive ----------------------------------------------------------

function(qz_edk2_objects name directory)
  list(TRANSFORM ARGN PREPEND "${EDK2_DIR}/${directory}/")
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PRIVATE qz_host_flags)
  target_compile_options(${name} PRIVATE -w)
endfunction()

# BaseLib's portable sources; the processor-specific functions are stand-ins (Support/BaseLibCpu.cpp).
qz_edk2_objects(qz_edk2_baselib MdePkg/Library/BaseLib
  ARShiftU64.c BitField.c CheckSum.c Cpu.c DivS64x64Remainder.c DivU64x32.c DivU64x32Remainder.c
  DivU64x64Remainder.c FilePaths.c GetPowerOfTwo32.c GetPowerOfTwo64.c HighBitSet32.c HighBitSet64.c LRotU32.c
  LRotU64.c LShiftU64.c LinkedList.c LowBitSet32.c LowBitSet64.c Math64.c ModU64x32.c MultS64x64.c MultU64x32.c
  MultU64x64.c QuickSort.c RRotU32.c RRotU64.c RShiftU64.c SafeString.c String.c SwapBytes16.c SwapBytes32.c
  SwapBytes64.c Unaligned.c)
# Its unaligned accessors are unaligned loads and stores by design (device-path node lengths sit at odd addresses).
set_source_files_properties("${EDK2_DIR}/MdePkg/Library/BaseLib/Unaligned.c" TARGET_DIRECTORY qz_edk2_baselib
  PROPERTIES COMPILE_OPTIONS -fno-sanitize=alignment)
# The generic C implementation, not one of the processor-tuned ones.
qz_edk2_objects(qz_edk2_basememorylib MdePkg/Library/BaseMemoryLib
  CompareMemWrapper.c CopyMem.c CopyMemWrapper.c IsZeroBufferWrapper.c MemLibGeneric.c MemLibGuid.c
  ScanMem16Wrapper.c ScanMem32Wrapper.c ScanMem64Wrapper.c ScanMem8Wrapper.c SetMem.c SetMem16Wrapper.c
  SetMem32Wrapper.c SetMem64Wrapper.c SetMemWrapper.c ZeroMemWrapper.c)
qz_edk2_objects(qz_edk2_printlib MdePkg/Library/BasePrintLib PrintLib.c PrintLibInternal.c)
qz_edk2_objects(qz_edk2_devicepathlib MdePkg/Library/UefiDevicePathLib
  DevicePathFromText.c DevicePathToText.c DevicePathUtilities.c DevicePathUtilitiesDxeSmm.c UefiDevicePathLib.c)
# Device-path nodes are only byte-aligned; EDK II reads their fields in place, as x86 allows.
get_target_property(QZ_DEVICE_PATH_SOURCES qz_edk2_devicepathlib SOURCES)
set_source_files_properties(${QZ_DEVICE_PATH_SOURCES} TARGET_DIRECTORY qz_edk2_devicepathlib
  PROPERTIES COMPILE_OPTIONS -fno-sanitize=alignment)
qz_edk2_objects(qz_edk2_uefilib MdePkg/Library/UefiLib
  Acpi.c Console.c UefiDriverModel.c UefiLib.c UefiLibPrint.c UefiNotTiano.c)

add_library(qz_host_runtime STATIC
  "${QZ_GENERATED_DIR}/HostAutoGen.c"
  "${QZ_SUPPORT_DIR}/BaseLibCpu.cpp"
  "${QZ_SUPPORT_DIR}/BootServices.cpp"
  "${QZ_SUPPORT_DIR}/DebugLib.cpp"
  "${QZ_SUPPORT_DIR}/DxeServicesLib.cpp"
  "${QZ_SUPPORT_DIR}/DxeServicesTable.cpp"
  "${QZ_SUPPORT_DIR}/HiiLib.cpp"
  "${QZ_SUPPORT_DIR}/HiiServices.cpp"
  "${QZ_SUPPORT_DIR}/HostMain.cpp"
  "${QZ_SUPPORT_DIR}/IoLib.cpp"
  "${QZ_SUPPORT_DIR}/MemoryAllocationLib.cpp"
  "${QZ_SUPPORT_DIR}/PcdLib.cpp"
  "${QZ_SUPPORT_DIR}/ReportStatusCodeLib.cpp"
  "${QZ_SUPPORT_DIR}/RuntimeServices.cpp"
  "${QZ_SUPPORT_DIR}/SynchronizationLib.cpp"
  $<TARGET_OBJECTS:qz_edk2_baselib>
  $<TARGET_OBJECTS:qz_edk2_basememorylib>
  $<TARGET_OBJECTS:qz_edk2_printlib>
  $<TARGET_OBJECTS:qz_edk2_devicepathlib>
  $<TARGET_OBJECTS:qz_edk2_uefilib>)
target_link_libraries(qz_host_runtime PUBLIC qz_host_flags GTest::gmock)
set_source_files_properties("${QZ_GENERATED_DIR}/HostAutoGen.c" PROPERTIES COMPILE_OPTIONS -w)
target_compile_options(qz_host_runtime PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QZ_WARNINGS}>)

# --- Test programs -------------------------------------------------------------------------------------------------

function(qz_host_test)
  cmake_parse_arguments(PARSE_ARGV 0 QZ "" "NAME;CALLER" "SOURCES;PRODUCT")
  if(NOT QZ_NAME OR NOT QZ_SOURCES)
    message(FATAL_ERROR "qz_host_test needs NAME and SOURCES")
  endif()
  if(NOT QZ_CALLER)
    set(QZ_CALLER "${QZ_NAME}")
  endif()
  set(caller "${CMAKE_CURRENT_BINARY_DIR}/${QZ_NAME}Caller.c")
  file(CONFIGURE OUTPUT "${caller}" CONTENT
    "// Generated: the module identity that EDK II's build would give the product code.\nGUID gEfiCallerIdGuid = {0};\nCHAR8 *gEfiCallerBaseName = \"${QZ_CALLER}\";\n")
  list(TRANSFORM QZ_PRODUCT PREPEND "${QZ_ROOT}/")
  add_executable(${QZ_NAME} ${QZ_SOURCES} ${QZ_PRODUCT} "${caller}")
  target_link_libraries(${QZ_NAME} PRIVATE qz_host_runtime)
  target_compile_options(${QZ_NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QZ_WARNINGS}>)
  gtest_discover_tests(${QZ_NAME} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${QZ_NAME}."
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
