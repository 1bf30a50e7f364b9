#pragma once

// The two diagnostic logs: "c:\logs\ztdebug.log" and productFolder's
// "logs\bkupcft.log". A log is written whenever its folder exists.

#include <cstdarg>
#include <cstdint>

#include "common/text.h"

namespace vorq {

// Prefix fields of a line, in the order they appear: date, time, process,
// thread, module, context.
constexpr uint32_t kLogFieldProcess = 0x01;
constexpr uint32_t kLogFieldThread = 0x02;
constexpr uint32_t kLogFieldDate = 0x04;
constexpr uint32_t kLogFieldTime = 0x08;
constexpr uint32_t kLogFieldModule = 0x10;
constexpr uint32_t kLogFieldContext = 0x20;
constexpr uint32_t kLogAllFields = 63;
constexpr uint32_t kLogLevel = 1;

struct LogContext {
  wchar_t path[kPathCapacity];
  wchar_t module[kPathCapacity];
  wchar_t context[kPathCapacity];
  uint32_t fields;
};

// Sets the process-wide log and fingerprint paths from productFolder and
// rotates the product-folder log.
bool LogPrepare(const wchar_t* productFolder);
void LogContextInit(LogContext* context, const wchar_t* logPath, const wchar_t* module,
                    const wchar_t* contextText, uint32_t fields);
// printf-style wide format; %ls for wide arguments, %hs for narrow ones.
void LogPrint(const LogContext* context, uint32_t level, const wchar_t* format, ...);
void LogPrintV(const LogContext* context, uint32_t level, const wchar_t* format, va_list args);
void LogWriteLine(const LogContext* context, const wchar_t* message);

// While a sink is set on a thread, the lines that thread writes are handed
// to it instead of the logs: a file written ahead on a worker keeps its
// lines until the calling thread writes them in their place in the order.
struct LogLineSink {
  void* context;
  void (*take)(void* context, const LogContext* log, const wchar_t* message);
};
// Sets this thread's sink (null: none) and returns the one it replaces.
const LogLineSink* LogSetThreadSink(const LogLineSink* sink);
// Lines this thread writes show `thread` as their thread (0: their own), as
// where a thread writes the lines of work it does for another; returns the
// one shown before.
uint32_t LogShowThreadAs(uint32_t thread);

// The process-wide paths; empty until LogPrepare has run.
const wchar_t* DebugLogPath();
const wchar_t* ProductLogPath();
const wchar_t* FingerprintFilePath();

// The two contexts of one operation, named with the operation's name; every
// message goes to both logs, the debug log first.
class OperationLog {
 public:
  explicit OperationLog(const wchar_t* operation);
  // The two logs of `productFolder`, for a road that logs without having
  // prepared the process-wide paths: the debug log and productFolder's log,
  // neither rotated nor made the process's.
  OperationLog(const wchar_t* operation, const wchar_t* productFolder);
  void Print(const wchar_t* format, ...);
  // The product-folder log alone.
  void PrintProductOnly(const wchar_t* format, ...);

 private:
  LogContext debug_;
  LogContext product_;
};

}  // namespace vorq
