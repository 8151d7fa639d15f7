// The devices that SMBus address resolution mapped: the HOB's data is an array of EFI_SMBUS_DEVICE_MAP.
#pragma once

#include <Cpp/Edk2Base.h>

extern "C" {
#include <IndustryStandard/SmBus.h>
extern EFI_GUID gSmbusDeviceMapHobGuid;
}

#if defined(MDE_CPU_IA32)
static_assert(sizeof(EFI_SMBUS_DEVICE_MAP) == 20);
#endif
