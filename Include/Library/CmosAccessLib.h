// The platform's bytes in the upper CMOS bank (index port 0x72, data port 0x73). The bytes from 0x10 to 0x5D are
// covered by a 16-bit sum kept at 0x5E (high byte) and 0x5F (low byte); the boot flags above it are not.
#pragma once

#define CMOS_CHECKSUM_FIRST 0x10
#define CMOS_CHECKSUM_LAST 0x5D
#define CMOS_CHECKSUM_HIGH 0x5E
#define CMOS_CHECKSUM_LOW 0x5F

/// Bit 0: fast boot on. Writers keep the other bits.
#define CMOS_FAST_BOOT_FLAGS 0x6B
#define CMOS_FAST_BOOT_ON BIT0

/// A hot key that the next boot acts on as if it had been pressed: modifier class (0 none, 1 shift, 2 control,
/// 4 alt), UEFI scan code, and the low byte of its Unicode character.
#define CMOS_HOT_KEY_MODIFIERS 0x6C
#define CMOS_HOT_KEY_SCAN_CODE 0x6D
#define CMOS_HOT_KEY_CHARACTER 0x6E

UINT8 EFIAPI ReadCmosByte(IN UINT8 Index);

/// Writes one byte; a byte inside the summed range refreshes the checksum.
VOID EFIAPI WriteCmosByte(IN UINT8 Index, IN CONST UINT8 *Value);

/// Recomputes the checksum over the summed range and stores it.
VOID EFIAPI UpdateCmosChecksum(VOID);
