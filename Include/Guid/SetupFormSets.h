// The four setup form sets: their GUIDs (also the GUIDs of their package lists) and the class GUIDs by which the
// setup browser takes a form set as a tab.
#pragma once

#define MAIN_FORMSET_GUID                                                                                              \
  {                                                                                                                    \
    0x4D2B0B66, 0x3C1E, 0x4115, {                                                                                      \
      0xB8, 0x10, 0x30, 0xEF, 0x86, 0x69, 0xEB, 0x08                                                                   \
    }                                                                                                                  \
  }
#define SECURITY_FORMSET_GUID                                                                                          \
  {                                                                                                                    \
    0xD6E5D4DD, 0x1537, 0x4680, {                                                                                      \
      0xB8, 0x04, 0x67, 0x6F, 0xB7, 0xE3, 0x6D, 0xB5                                                                   \
    }                                                                                                                  \
  }
#define ADVANCED_FORMSET_GUID                                                                                          \
  {                                                                                                                    \
    0x61F90F18, 0x922D, 0x4F5A, {                                                                                      \
      0xBA, 0x21, 0x5D, 0x11, 0xED, 0x8D, 0xD1, 0xD5                                                                   \
    }                                                                                                                  \
  }
#define UEFI_DRIVERS_FORMSET_GUID                                                                                      \
  {                                                                                                                    \
    0x23D6D0FE, 0x1F6F, 0x4260, {                                                                                      \
      0x8A, 0xE2, 0x5E, 0x97, 0xBF, 0x09, 0xB0, 0xC9                                                                   \
    }                                                                                                                  \
  }

// Class GUID of the Main, Security and Advanced form sets.
#define SETUP_FORMSET_CLASS_GUID                                                                                       \
  {                                                                                                                    \
    0x940591D7, 0xBF74, 0x4A56, {                                                                                      \
      0xAF, 0xAC, 0xF7, 0xA0, 0x2B, 0xEA, 0xE0, 0x23                                                                   \
    }                                                                                                                  \
  }
// Class GUID of the UEFI Drivers form set.
#define DRIVER_FORMSET_CLASS_GUID                                                                                      \
  {                                                                                                                    \
    0xE58809F8, 0xFBC1, 0x48E2, {                                                                                      \
      0x88, 0x3A, 0xA3, 0x0F, 0xDC, 0x4B, 0x44, 0x1E                                                                   \
    }                                                                                                                  \
  }

// The tab classes, in the form sets' CLASS extension opcode.
#define MAIN_FORMSET_CLASS 0xC1
#define SECURITY_FORMSET_CLASS 0xC2
#define ADVANCED_FORMSET_CLASS 0xC8
#define UEFI_DRIVERS_FORMSET_CLASS 0xC9

#ifndef VFRCOMPILE
extern EFI_GUID gMainFormSetGuid;
extern EFI_GUID gSecurityFormSetGuid;
extern EFI_GUID gAdvancedFormSetGuid;
extern EFI_GUID gUefiDriversFormSetGuid;
extern EFI_GUID gSetupFormSetClassGuid;
extern EFI_GUID gDriverFormSetClassGuid;
#endif
