// The declared defaults of the package's dynamic PCDs, which the host PcdLib starts each test from.
#pragma once

typedef struct {
  UINTN        Token;
  const char  *Name;
  UINT8        Size;  ///< bytes of a number; 0 for a pointer PCD
  UINT64       Value; ///< a number's default
  const UINT8 *Bytes; ///< a pointer PCD's default, and its size (the largest it may hold)
  UINTN        BytesSize;
} QZ_HOST_PCD_DEFAULT;

/// Ends with an entry whose Name is NULL.
extern const QZ_HOST_PCD_DEFAULT gQzHostPcdDefaults[];
