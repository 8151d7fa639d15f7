// The answers of the notebook's editor fixture: one buffer variable, "EditorFixtureData", served by the fixture
// driver. Shared by the form (VFR) and the driver (C++).
#ifndef EDITOR_FIXTURE_DATA_H_
#define EDITOR_FIXTURE_DATA_H_

#define EDITOR_FIXTURE_VARIABLE_GUID                                                                                   \
  {                                                                                                                    \
    0x4B17D2E8, 0x93A6, 0x4C05, {                                                                                      \
      0x8F, 0x2D, 0x61, 0xE0, 0x7B, 0x3C, 0x95, 0xA4                                                                   \
    }                                                                                                                  \
  }
#define EDITOR_FIXTURE_FORMSET_GUID                                                                                    \
  {                                                                                                                    \
    0x8E52C0A7, 0x1F6D, 0x4B93, {                                                                                      \
      0xA4, 0x0E, 0x3D, 0x97, 0xC6, 0x21, 0x5B, 0xF8                                                                   \
    }                                                                                                                  \
  }

#define EDITOR_FIXTURE_ENTRIES 4

#pragma pack(1)
typedef struct {
  UINT16 Delay;                         // a NUMERIC 0..1500 step 10
  UINT8  Speed;                         // a ONE_OF of four options
  UINT8  Order[EDITOR_FIXTURE_ENTRIES]; // an ORDERED_LIST of the values 1 to 4
} EDITOR_FIXTURE_DATA;
#pragma pack()

#endif
