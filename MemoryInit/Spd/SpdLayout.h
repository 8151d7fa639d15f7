// Byte positions of the SPD layouts the decoder reads. Two base layouts exist: the 256-byte one of DDR3 modules
// (also used by LPDDR3 images whose key byte is 0xF1) and the 512-byte one of DDR4 modules (also used by LPDDR3
// images whose key byte is 0x0F, with some timing bytes of their own). The extended profiles sit in the upper part
// of either layout, two profile blocks a fixed distance apart.
#pragma once

#include <Cpp/Edk2Base.h>

/// Key byte values (SPD byte 2).
namespace SpdKey {
inline constexpr UINT8 Ddr3         = 0x0B;
inline constexpr UINT8 Ddr4         = 0x0C;
inline constexpr UINT8 Lpddr3       = 0x0F; // in the 512-byte layout
inline constexpr UINT8 Lpddr3Legacy = 0xF1; // in the 256-byte layout
} // namespace SpdKey

/// Bytes that sit at the same place in both layouts.
namespace SpdCommon {
inline constexpr UINT16 Key          = 2;
inline constexpr UINT16 ModuleType   = 3; // bits 3:0
inline constexpr UINT16 DensityBanks = 4;
inline constexpr UINT16 Addressing   = 5; // rows in bits 5:3, columns in bits 2:0
} // namespace SpdCommon

/// The 256-byte layout.
namespace SpdDdr3 {
inline constexpr UINT16 Voltage          = 6; // bit 1: 1.35 V operable, bit 2: 1.25 V operable
inline constexpr UINT16 Organization     = 7; // ranks in bits 5:3, device width in bits 2:0
inline constexpr UINT16 BusWidth         = 8; // primary width in bits 2:0, extension in bits 4:3
inline constexpr UINT16 FineTimebase     = 9; // dividend in bits 7:4, divisor in bits 3:0, picoseconds
inline constexpr UINT16 MtbDividend      = 10;
inline constexpr UINT16 MtbDivisor       = 11; // MTB = dividend / divisor ns
inline constexpr UINT16 TckMin           = 12;
inline constexpr UINT16 CasLatencies     = 14; // two bytes, bit n = CL n + 4
inline constexpr UINT16 TaaMin           = 16;
inline constexpr UINT16 TwrMin           = 17;
inline constexpr UINT16 TrcdMin          = 18;
inline constexpr UINT16 TrrdMin          = 19;
inline constexpr UINT16 TrpMin           = 20;
inline constexpr UINT16 TrasTrcHigh      = 21; // tRAS bits 11:8 in bits 3:0, tRC bits 11:8 in bits 7:4
inline constexpr UINT16 TrasLow          = 22;
inline constexpr UINT16 TrcLow           = 23;
inline constexpr UINT16 Trfc             = 24; // two bytes
inline constexpr UINT16 TwtrMin          = 26;
inline constexpr UINT16 TrtpMin          = 27;
inline constexpr UINT16 TfawHigh         = 28;
inline constexpr UINT16 TfawLow          = 29;
inline constexpr UINT16 ThermalRefresh   = 31;
inline constexpr UINT16 TckFine          = 34;
inline constexpr UINT16 TaaFine          = 35;
inline constexpr UINT16 TrcdFine         = 36;
inline constexpr UINT16 TrpFine          = 37;
inline constexpr UINT16 TrpabMin         = 39; // LPDDR3 images only
inline constexpr UINT16 TrpabFine        = 40;
inline constexpr UINT16 MaxActivate      = 41; // bits 3:0
inline constexpr UINT16 RawCard          = 62;
inline constexpr UINT16 AddressMapping   = 63; // bit 0: rank 1 mirrored
inline constexpr UINT16 Identity         = 117;
inline constexpr UINT16 IdentityLength   = 11;
inline constexpr UINT16 ChecksumCoverage = 126; // the CRC covers bytes 0..125 (or 0..116, bit 7 of byte 0)
} // namespace SpdDdr3

/// The 512-byte layout.
namespace SpdDdr4 {
inline constexpr UINT16 OptionalFeatures = 7;  // maximum activate count in bits 3:0
inline constexpr UINT16 Lpddr3Voltage    = 11; // LPDDR3: bit 0 1.2 V operable
inline constexpr UINT16 Organization     = 12;
inline constexpr UINT16 BusWidth         = 13;
inline constexpr UINT16 Lpddr3Thermal    = 14; // LPDDR3: bit 7 thermal sensor
inline constexpr UINT16 Timebases        = 17; // MTB in bits 3:2, FTB in bits 1:0; 0 = 125 ps and 1 ps
inline constexpr UINT16 TckMin           = 18;
inline constexpr UINT16 CasLatencies     = 20; // four bytes
inline constexpr UINT16 TaaMin           = 24;
inline constexpr UINT16 TrcdMin          = 25;
inline constexpr UINT16 TrpMin           = 26;
inline constexpr UINT16 TrasTrcHigh      = 27;
inline constexpr UINT16 TrasLow          = 28;
inline constexpr UINT16 TrcLow           = 29;
inline constexpr UINT16 Trfc1            = 30; // two bytes
inline constexpr UINT16 Trfc2            = 32;
inline constexpr UINT16 Trfc4            = 34;
inline constexpr UINT16 TfawHigh         = 36;
inline constexpr UINT16 TfawLow          = 37;
inline constexpr UINT16 TrrdSMin         = 38;
inline constexpr UINT16 TrrdLMin         = 39;
inline constexpr UINT16 TrrdLFine        = 118;
inline constexpr UINT16 TrrdSFine        = 119;
inline constexpr UINT16 TrcFine          = 120;
inline constexpr UINT16 TrpFine          = 121;
inline constexpr UINT16 TrcdFine         = 122;
inline constexpr UINT16 TaaFine          = 123;
inline constexpr UINT16 TckFine          = 125;
inline constexpr UINT16 RawCard          = 130;
inline constexpr UINT16 AddressMapping   = 131;
inline constexpr UINT16 Identity         = 320;
inline constexpr UINT16 IdentityLength   = 9;
inline constexpr UINT16 ModuleVendor     = 320; // two bytes: bank continuation count, code
inline constexpr UINT16 ManufactureYear  = 323;
inline constexpr UINT16 ManufactureWeek  = 324;
inline constexpr UINT16 PartNumberByte9  = 338; // the tenth character of the part number
inline constexpr UINT16 PartNumberByte15 = 344;
inline constexpr UINT16 DramVendor       = 350;
} // namespace SpdDdr4

/// LPDDR3 timings in the 512-byte layout, where they differ from DDR4's.
namespace SpdLpddr3 {
inline constexpr UINT16 TrcdMin   = 26;
inline constexpr UINT16 TrpabMin  = 27;
inline constexpr UINT16 TrpMin    = 28; // per bank
inline constexpr UINT16 Trfc      = 29; // two bytes
inline constexpr UINT16 TrpFine   = 120;
inline constexpr UINT16 TrpabFine = 121;
inline constexpr UINT16 TrcdFine  = 122;
} // namespace SpdLpddr3

/// The extended-profile area of the 256-byte layout. Profile offsets are for profile 1; profile 2 adds
/// ProfileStride.
namespace SpdXmpDdr3 {
inline constexpr UINT16 Header        = 176; // two bytes 0x0C, 0x4A
inline constexpr UINT16 Profiles      = 178; // bit 0 profile 1, bit 1 profile 2
inline constexpr UINT16 Revision      = 179;
inline constexpr UINT16 MtbDividend   = 180; // profile 2: 182
inline constexpr UINT16 MtbDivisor    = 181; // profile 2: 183
inline constexpr UINT16 MtbStride     = 2;
inline constexpr UINT16 FineTimebase  = 184;
inline constexpr UINT16 ProfileStride = 35;
inline constexpr UINT16 Vdd           = 185;
inline constexpr UINT16 TckMin        = 186;
inline constexpr UINT16 TaaMin        = 187;
inline constexpr UINT16 CasLatencies  = 188; // two bytes
inline constexpr UINT16 TcwlMin       = 190;
inline constexpr UINT16 TrpMin        = 191;
inline constexpr UINT16 TrcdMin       = 192;
inline constexpr UINT16 TwrMin        = 193;
inline constexpr UINT16 TrasTrcHigh   = 194;
inline constexpr UINT16 TrasLow       = 195;
inline constexpr UINT16 TrcLow        = 196;
inline constexpr UINT16 Trefi         = 197; // two bytes
inline constexpr UINT16 Trfc          = 199; // two bytes
inline constexpr UINT16 TrtpMin       = 201;
inline constexpr UINT16 TrrdMin       = 202;
inline constexpr UINT16 TfawHigh      = 203;
inline constexpr UINT16 TfawLow       = 204;
inline constexpr UINT16 TwtrMin       = 205;
inline constexpr UINT16 CommandRate   = 208;
inline constexpr UINT16 TckFine       = 211;
inline constexpr UINT16 TaaFine       = 212;
inline constexpr UINT16 TrpFine       = 213;
inline constexpr UINT16 TrcdFine      = 214;
inline constexpr UINT16 TrcFine       = 215;
} // namespace SpdXmpDdr3

/// The extended-profile area of the 512-byte layout.
namespace SpdXmpDdr4 {
inline constexpr UINT16 Header        = 384;
inline constexpr UINT16 Profiles      = 386;
inline constexpr UINT16 Revision      = 387;
inline constexpr UINT16 ProfileStride = 47;
inline constexpr UINT16 Vdd           = 393;
inline constexpr UINT16 TckMin        = 396;
inline constexpr UINT16 CasLatencies  = 397; // four bytes
inline constexpr UINT16 TaaMin        = 401;
inline constexpr UINT16 TrcdMin       = 402;
inline constexpr UINT16 TrpMin        = 403;
inline constexpr UINT16 TrasTrcHigh   = 404;
inline constexpr UINT16 TrasLow       = 405;
inline constexpr UINT16 TrcLow        = 406;
inline constexpr UINT16 Trfc1         = 407;
inline constexpr UINT16 Trfc2         = 409;
inline constexpr UINT16 Trfc4         = 411;
inline constexpr UINT16 TfawHigh      = 413;
inline constexpr UINT16 TfawLow       = 414;
inline constexpr UINT16 TrrdSMin      = 415;
inline constexpr UINT16 TrrdLMin      = 416;
inline constexpr UINT16 TrrdLFine     = 425;
inline constexpr UINT16 TrrdSFine     = 426;
inline constexpr UINT16 TrcFine       = 427;
inline constexpr UINT16 TrpFine       = 428;
inline constexpr UINT16 TrcdFine      = 429;
inline constexpr UINT16 TaaFine       = 430;
inline constexpr UINT16 TckFine       = 431;
} // namespace SpdXmpDdr4

/// The header word both extended-profile areas start with.
inline constexpr UINT8 SpdXmpHeaderLow = 0x0C, SpdXmpHeaderHigh = 0x4A;
