// Between the stand-ins and the test runner; tests use Host.h.
#pragma once

#include <cstddef>
#include <string>

namespace Qz::Host {

void       *PoolAllocate(size_t Size);
bool        PoolFree(void *Pointer);
void        StartPoolTest();
std::string PoolLeaks();
void        ForgetPoolLeaks();

void ResetDebugLog();
void ResetBootServices();
void ResetVariables();
void ResetIo();
void ResetPcds();
void ResetHii();
void ResetHiiServices();
void ResetStatusCodes();
void ResetDxeServices();
void ResetFiles();

} // namespace Qz::Host
