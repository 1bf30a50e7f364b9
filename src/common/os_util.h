#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system.h"

namespace vorq {

namespace platform {
class File;
}

// Dynamic libraries, loaded with the altered search order.
void* LibLoad(const wchar_t* path);
// A library whose dependencies may come only from its own folder and the
// system folder; `path` must be a full path.
void* LibLoadFromItsFolder(const wchar_t* path);
void* LibGetProc(void* handle, const char* name);
void LibFree(void* handle);

using Lock = platform::CriticalSectionStorage;
Lock* LockInit(Lock* lock);
bool LockEnter(Lock* lock);
bool LockLeave(Lock* lock);

// Flushes an open file's buffers to the disk: 0 on success, -1 on failure.
int FileCommit(platform::File& file);

void TimerStamp(int64_t* out);
// Seconds between two stamps; 0 when either is null.
float TimerElapsed(const int64_t* later, const int64_t* earlier);

// The folder of the host process's executable, narrow, with its trailing
// backslash. 0 for a null buffer, a size of 0, a failing system call or a
// path that filled the whole buffer.
int ModuleFolder(char* buffer, size_t size);

}  // namespace vorq
