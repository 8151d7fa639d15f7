// The vendor GUID of the setup variables that the setup form sets edit.
#pragma once

#define SETUP_VARIABLE_GUID                                                                                            \
  {                                                                                                                    \
    0xFB3B9ECE, 0x4ABA, 0x4933, {                                                                                      \
      0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51                                                                   \
    }                                                                                                                  \
  }

#ifndef VFRCOMPILE
extern EFI_GUID gSetupVariableGuid;
#endif
