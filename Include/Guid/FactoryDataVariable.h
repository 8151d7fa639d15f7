// The vendor GUID of the factory data: FactoryConfig, BuildId, QZ_MUD and FactoryConfigFlags.
#pragma once

#define FACTORY_DATA_VARIABLE_GUID                                                                                     \
  {                                                                                                                    \
    0x20AB3EB1, 0x3C8F, 0x4A4C, {                                                                                      \
      0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97                                                                   \
    }                                                                                                                  \
  }

// The vendor GUID of BornOnDate and of the persistence module's TheftRecoveryFlags.
#define BORN_ON_DATE_VARIABLE_GUID                                                                                     \
  {                                                                                                                    \
    0x8C372886, 0xD814, 0x4E20, {                                                                                      \
      0xA7, 0xC9, 0x88, 0xF1, 0xA7, 0x62, 0x95, 0xFA                                                                   \
    }                                                                                                                  \
  }

// The vendor GUID under which the network transfer settings keep their DNS server list.
#define NETWORK_TRANSFER_VARIABLE_GUID                                                                                 \
  {                                                                                                                    \
    0x09BD5659, 0xAF36, 0x4DF5, {                                                                                      \
      0x86, 0x99, 0x00, 0x1B, 0xB5, 0x6D, 0x67, 0xD8                                                                   \
    }                                                                                                                  \
  }

#ifndef VFRCOMPILE
extern EFI_GUID gFactoryDataVariableGuid;
extern EFI_GUID gBornOnDateVariableGuid;
extern EFI_GUID gNetworkTransferVariableGuid;
#endif
