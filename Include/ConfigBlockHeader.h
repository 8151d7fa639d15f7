// The header that starts every config block of the silicon policy. It is defined with the policy's table.
#pragma once

#include <Ppi/SiPreMemPolicy.h>
