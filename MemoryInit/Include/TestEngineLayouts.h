// The records that describe a test of the controller's traffic generator: where it walks and how often it loops.
#pragma once

#include "MrcTypes.h"

#pragma pack(push, 1)

/// A DRAM address as the test engine walks it.
struct CpgcAddress {
  UINT16 Rank;
  UINT16 Bank;
  UINT16 Row;
  UINT16 Column;
};
static_assert(sizeof(CpgcAddress) == 8);

/// Where a test walks. Every four-element array is {rank, bank, row, column}.
struct CpgcAddressSet {
  CpgcAddress Start;
  CpgcAddress End; // where the walk wraps
  UINT8       Order[4];
  UINT32      Increments[4]; // carry rates: steps of the lower fields before this one advances
  UINT16      Controls[4];   // the step of each field
};
static_assert(sizeof(CpgcAddressSet) == 44);
static_assert(offsetof(CpgcAddressSet, Order) == 16);
static_assert(offsetof(CpgcAddressSet, Increments) == 20);
static_assert(offsetof(CpgcAddressSet, Controls) == 36);

/// The loop counts of a test.
struct CpgcTestShape {
  UINT16 CachelineExponent;
  UINT32 Second;
  UINT32 Third;
  UINT8  Mode;
};
static_assert(sizeof(CpgcTestShape) == 11);

#pragma pack(pop)
