// SHA-256 for the password stand-in, which stores only salted hashes.
#pragma once

#include <Cpp/Edk2Base.h>

namespace Sha256 {

constexpr UINTN DigestSize = 32;

class Hasher {
public:
  Hasher() = default;
  void Update(const VOID *Data, UINTN Size) {
    const auto *Bytes = static_cast<const UINT8 *>(Data);
    for (UINTN Index = 0; Index < Size; Index++) {
      mBlock[mFill++] = Bytes[Index];
      if (mFill == sizeof(mBlock)) {
        Compress();
        mFill = 0;
      }
    }
    mLength += Size;
  }
  void Final(UINT8 (&Digest)[DigestSize]) {
    UINT64 Bits = mLength * 8;
    UINT8  Pad  = 0x80;
    Update(&Pad, 1);
    Pad = 0;
    while (mFill != 56) {
      Update(&Pad, 1);
    }
    for (int Shift = 56; Shift >= 0; Shift -= 8) {
      UINT8 Byte = static_cast<UINT8>(Bits >> Shift);
      Update(&Byte, 1);
    }
    for (UINTN Index = 0; Index < 8; Index++) {
      for (UINTN Byte = 0; Byte < 4; Byte++) {
        Digest[Index * 4 + Byte] = static_cast<UINT8>(mState[Index] >> (24 - 8 * Byte));
      }
    }
  }

private:
  static UINT32 Rotate(UINT32 Value, int Count) { return (Value >> Count) | (Value << (32 - Count)); }
  void          Compress() {
             static constexpr UINT32 K[64] = {
                 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
                 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
                 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
                 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
                 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
                 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
                 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
                 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
             UINT32 W[64];
             for (UINTN Index = 0; Index < 16; Index++) {
               W[Index] = (static_cast<UINT32>(mBlock[Index * 4]) << 24) | (static_cast<UINT32>(mBlock[Index * 4 + 1]) << 16) |
                          (static_cast<UINT32>(mBlock[Index * 4 + 2]) << 8) | mBlock[Index * 4 + 3];
    }
             for (UINTN Index = 16; Index < 64; Index++) {
               UINT32 S0 = Rotate(W[Index - 15], 7) ^ Rotate(W[Index - 15], 18) ^ (W[Index - 15] >> 3);
               UINT32 S1 = Rotate(W[Index - 2], 17) ^ Rotate(W[Index - 2], 19) ^ (W[Index - 2] >> 10);
               W[Index]  = W[Index - 16] + S0 + W[Index - 7] + S1;
    }
             UINT32 A = mState[0], B = mState[1], C = mState[2], D = mState[3];
             UINT32 E = mState[4], F = mState[5], G = mState[6], H = mState[7];
             for (UINTN Index = 0; Index < 64; Index++) {
               UINT32 T1 = H + (Rotate(E, 6) ^ Rotate(E, 11) ^ Rotate(E, 25)) + ((E & F) ^ (~E & G)) + K[Index] + W[Index];
               UINT32 T2 = (Rotate(A, 2) ^ Rotate(A, 13) ^ Rotate(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
               H         = G;
               G         = F;
               F         = E;
               E         = D + T1;
               D         = C;
               C         = B;
               B         = A;
               A         = T1 + T2;
    }
             mState[0] += A;
             mState[1] += B;
             mState[2] += C;
             mState[3] += D;
             mState[4] += E;
             mState[5] += F;
             mState[6] += G;
             mState[7] += H;
  }

  UINT32 mState[8]  = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  UINT8  mBlock[64] = {};
  UINTN  mFill      = 0;
  UINT64 mLength    = 0;
};

} // namespace Sha256
