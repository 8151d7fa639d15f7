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
/// For a program that runs many inputs in one process (the fuzz targets): forgets every allocation and hands the
/// pool out again from its start, so that the arena below 4 GB lasts for any number of inputs.
void RewindPool();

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
