// The answers of the notebook's fixture form sets: one buffer variable, "FixtureData", served by the fixture
// driver. Shared by the forms (VFR) and the driver (C++).
#ifndef FIXTURE_DATA_H_
#define FIXTURE_DATA_H_

#define FIXTURE_VARIABLE_GUID                                                                                          \
  {                                                                                                                    \
    0x3A9C6E15, 0x72B4, 0x4D8F, {                                                                                      \
      0xA1, 0x5E, 0x0C, 0x93, 0xB7, 0x2D, 0x48, 0x61                                                                   \
    }                                                                                                                  \
  }
#define FIXTURE_MAIN_GUID                                                                                              \
  {                                                                                                                    \
    0x51E2A7C4, 0x8D03, 0x4B6E, {                                                                                      \
      0x92, 0xF1, 0x7A, 0x4C, 0x0E, 0x85, 0xD3, 0x19                                                                   \
    }                                                                                                                  \
  }
#define FIXTURE_SECOND_GUID                                                                                            \
  {                                                                                                                    \
    0x6C0F3B92, 0x1E47, 0x4A85, {                                                                                      \
      0xB3, 0x6D, 0x25, 0x9E, 0xC1, 0x70, 0x4F, 0xA8                                                                   \
    }                                                                                                                  \
  }
#define FIXTURE_OTHER_GUID                                                                                             \
  {                                                                                                                    \
    0x7D4E8A01, 0xC26B, 0x4F39, {                                                                                      \
      0x8E, 0x52, 0xB1, 0x0A, 0x6F, 0x93, 0xD7, 0x2C                                                                   \
    }                                                                                                                  \
  }

#define FIXTURE_MANY_COUNT 24

#pragma pack(1)
typedef struct {
  UINT8  Toggle;  // a check box whose changes the tests follow
  UINT8  Choice;  // a ONE_OF
  UINT16 Level;   // a NUMERIC 0..100 step 5
  UINT8  GrayOut; // condition A: grays X and Y
  UINT8  Hide;    // condition B: hides X
  UINT8  X;
  UINT8  Y;
  UINT16 Mirror; // a hidden 16-bit mirror that only a condition reads (0x0100)
  UINT8  German; // its callback switches the platform language
  UINT8  Probe;  // its callback reads and writes the browser's data
  UINT8  Many[FIXTURE_MANY_COUNT];
} FIXTURE_DATA;
#pragma pack()

#endif
