// Identification of the platform controller hub from its LPC bridge. Nothing is cached: the module runs from flash,
// so every answer is read from the hardware again.
#pragma once

#include <Cpp/Edk2Base.h>

enum class PchSeries : UINT8 { H = 1, Lp = 2, Unknown = 3 };
enum class PchGeneration : UINT8 { First = 1, Second = 2, Unknown = 3 };

/// Series and stepping in one code; Unknown when the device or its revision is not known.
enum class PchStepping : UINT8 {
  HB0     = 1,
  HC0     = 2,
  HD0     = 3,
  HD1     = 4,
  LpB0    = 0x23,
  LpB1    = 0x24,
  LpC0    = 0x25,
  LpC1    = 0x26,
  H2A0    = 0x40,
  Unknown = 0x41,
};

UINT16        PchLpcDeviceId();
PchSeries     GetPchSeries();
PchGeneration GetPchGeneration();
PchStepping   GetPchSeriesStepping();
BOOLEAN       IsPchSupported();

UINT32 GetPchMaxPciePortNum();
UINT32 GetPchMaxSataPortNum();
UINT32 GetPchMaxPcieControllerNum();
