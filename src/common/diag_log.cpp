/*
 * Appends prefixed lines to log files, opening the file anew for each line, and holds the
 * process-wide paths that LogPrepare sets. A print call formats the whole message first and passes
 * it to LogWriteLine, which gives it to the thread's sink if one is set and otherwise writes it
 * under the one lock. An OperationLog copies its paths when constructed, so the form without a
 * folder needs LogPrepare to have run by then. A line that cannot be written is dropped without
 * telling the caller.
 */
#include <cwchar>

#include "common/log.h"
#include "common/os_util.h"
#include "platform/file.h"
#include "platform/os_info.h"

namespace vorq {
namespace {

// The thread this thread's lines show, when not its own.
thread_local uint32_t t_shownThread = 0;

constexpr uint32_t kLogLevelMask = 3;
constexpr size_t kMessageCapacity = 1024;
constexpr uint64_t kRotateAbove = 512000;

// The process-wide paths; empty until LogPrepare has run, and an empty path
// cannot be opened, so nothing is logged before it.
wchar_t g_debugLogPath[kPathCapacity];
wchar_t g_productLogPath[kPathCapacity];
wchar_t g_fingerprintPath[kPathCapacity];

// The one log lock, created on first use and never destroyed. The
// initialisation of a function-local static is itself thread-safe, so two
// threads logging their first line at once create it once.
Lock* LogLock() {
  static Lock storage;
  static Lock* lock = LockInit(&storage);
  return lock;
}

// Copies `text` when it fits, else `fallback`.
void CopyOr(wchar_t* dest, const wchar_t* text, const wchar_t* fallback) {
  if (!text || StrCopy(dest, kPathCapacity, text) < 0) StrCopy(dest, kPathCapacity, fallback);
}

// A failed join still counts as success as long as the fallback fits, so true does not mean that
// dest lies under the folder.
bool SetPath(wchar_t* dest, const wchar_t* folder, const wchar_t* name, const wchar_t* fallback) {
  if (PathJoin(folder, name, dest, kPathCapacity)) return true;
  return StrCopy(dest, kPathCapacity, fallback) >= 0;
}

bool WriteText(platform::File& file, const wchar_t* text, size_t length) {
  return file.WriteExact(text, length * sizeof(wchar_t));
}

// Writes a prefix piece; false when it cannot be built or is written short.
bool WritePiece(platform::File& file, int32_t built, const wchar_t* piece) {
  size_t length = std::wcslen(piece);
  return built >= 0 && length != 0 && WriteText(file, piece, length);
}

void WriteLineLocked(const LogContext* context, const wchar_t* message) {
  platform::File file;
  // Other processes may append to the same file: it is opened fully shared.
  if (!file.Open(context->path, platform::FileAccess::kReadWrite, platform::FileCreate::kOpenAlways,
                 platform::FileShare::kAll))
    return;
  // The file is opened for reading and writing, not for appending, so without this seek a line
  // would overwrite the start of the log.
  if (!file.Seek(0, platform::SeekFrom::kEnd)) return;
  const uint32_t fields = context->fields;
  wchar_t piece[kPathCapacity];
  // Date and time go out as one piece: 7 March 2024 at 09:05:03 gives "07-03-24 09:05:03 ".
  if (fields & (kLogFieldDate | kLogFieldTime)) {
    platform::LocalTime t{};
    platform::CurrentLocalTime(&t);
    piece[0] = 0;
    int32_t r = kTextOk;
    if (fields & kLogFieldDate)
      r = StrFormat(piece, kPathCapacity, L"%02u-%02u-%02u ", t.day, t.month, t.year % 100);
    if (r >= 0 && (fields & kLogFieldTime)) {
      wchar_t time[32];
      r = StrFormat(time, 32, L"%02u:%02u:%02u ", t.hour, t.minute, t.second);
      if (r >= 0) r = StrAppend(piece, kPathCapacity, time);
    }
    if (!WritePiece(file, r, piece)) return;
  }
  if (fields & (kLogFieldProcess | kLogFieldThread | kLogFieldModule)) {
    piece[0] = 0;
    int32_t r = kTextOk;
    wchar_t item[kPathCapacity];
    if (fields & kLogFieldProcess) {
      r = StrFormat(item, kPathCapacity, L"%05lu ",
                    static_cast<unsigned long>(platform::CurrentProcessId()));
      if (r >= 0) r = StrAppend(piece, kPathCapacity, item);
    }
    if (r >= 0 && (fields & kLogFieldThread)) {
      // Zero means no substitute is set, so the line shows the running thread's own number, in
      // eight hex digits: 0x1A2C prints as 00001A2C.
      r = StrFormat(item, kPathCapacity, L"%08X ",
                    t_shownThread != 0 ? t_shownThread : platform::CurrentThreadId());
      if (r >= 0) r = StrAppend(piece, kPathCapacity, item);
    }
    if (r >= 0 && (fields & kLogFieldModule)) {
      // Twelve is a minimum width: "vorqupdt.dll" fills it exactly, a shorter name is padded on
      // the left, and a longer one is not cut.
      r = StrFormat(item, kPathCapacity, L"%12ls ", context->module);
      if (r >= 0) r = StrAppend(piece, kPathCapacity, item);
    }
    if (!WritePiece(file, r, piece)) return;
  }
  if (fields & kLogFieldContext) {
    WriteText(file, context->context, std::wcslen(context->context));
    WriteText(file, L" ", 1);
  }
  if (WriteText(file, message, std::wcslen(message))) WriteText(file, L"\r\n", 2);
}

void InitOperationContext(LogContext* context, const wchar_t* path, const wchar_t* operation) {
  LogContextInit(context, path, L"vorqupdt.dll", operation, kLogAllFields);
}

}  // namespace

// The paths are set in order, so a failed rotation returns with the product log path already set
// but the debug log and fingerprint paths untouched.
bool LogPrepare(const wchar_t* productFolder) {
  if (!productFolder) return false;
  if (!SetPath(g_productLogPath, productFolder, L"logs\\bkupcft.log", L"c:\\logs\\bkupcft.log"))
    return false;
  if (platform::FileExists(g_productLogPath)) {
    wchar_t backup[kPathCapacity];
    if (StrFormat(backup, kPathCapacity, L"%ls.bak", g_productLogPath) < 0) return false;
    platform::File log;
    uint64_t size = 0;
    if (log.Open(g_productLogPath, platform::FileAccess::kRead,
                 platform::FileCreate::kOpenExisting) &&
        log.Size(&size)) {
      // Closed before the move below, since Windows can refuse to rename a file that is still
      // open.
      log.Close();
      // Strictly above: a log of 512000 bytes stays, one of 512001 is moved to the .bak name.
      if (size > kRotateAbove) {
        // One generation of old log only.
        platform::RemoveFile(backup);
        if (!platform::MoveFileTo(g_productLogPath, backup)) return false;
      }
    }
  }
  if (StrCopy(g_debugLogPath, kPathCapacity, L"c:\\logs\\ztdebug.log") < 0) return false;
  return SetPath(g_fingerprintPath, productFolder, L"logs\\updt.ini", L"c:\\logs\\updt.ini");
}

void LogContextInit(LogContext* context, const wchar_t* logPath, const wchar_t* module,
                    const wchar_t* contextText, uint32_t fields) {
  if (!context) return;
  // A null path and one that is too long get different fallbacks. An empty path fits and is kept,
  // which is why a context made from the process-wide paths before LogPrepare logs nothing.
  if (!logPath)
    StrCopy(context->path, kPathCapacity, L"c:\\logs\\vorqupdt.log");
  else
    CopyOr(context->path, logPath, L"c:\\logs\\ztlog.log");
  CopyOr(context->module, module ? module : L"vorqupdt.dll", L"UNKNOWN");
  CopyOr(context->context, contextText, L"UNKNOWN");
  context->fields = fields;
}

void LogPrintV(const LogContext* context, uint32_t level, const wchar_t* format, va_list args) {
  // Only the low two bits of the level count: 4 is dropped because 4 & 3 is 0, while 5 passes.
  if (!context || !format || (level & kLogLevelMask) == 0) return;
  wchar_t message[kMessageCapacity];
  va_list copy;
  // Formatting uses up a va_list, so it works on a copy and the caller's list stays unread.
  va_copy(copy, args);
  // A message that does not fit is replaced as a whole: no cut line is
  // ever written.
  int32_t r = StrFormatV(message, kMessageCapacity, format, copy);
  va_end(copy);
  LogWriteLine(context, r < 0 ? L"INSUFFICIENT BUFFER." : message);
}

void LogPrint(const LogContext* context, uint32_t level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogPrintV(context, level, format, args);
  va_end(args);
}

namespace {
thread_local const LogLineSink* t_sink = nullptr;
}  // namespace

// Returns the previous value so that a caller can put it back afterwards; zero restores the
// thread's own number.
uint32_t LogShowThreadAs(uint32_t thread) {
  const uint32_t was = t_shownThread;
  t_shownThread = thread;
  return was;
}

// Only the pointer is kept, so the sink must outlive its use here; a null sink sends the thread's
// lines to the files again.
const LogLineSink* LogSetThreadSink(const LogLineSink* sink) {
  const LogLineSink* was = t_sink;
  t_sink = sink;
  return was;
}

void LogWriteLine(const LogContext* context, const wchar_t* message) {
  if (!context || !message) return;
  // The sink gets the bare message and its context, without the prefix; no file is opened and the
  // lock is not taken.
  if (const LogLineSink* sink = t_sink) {
    sink->take(sink->context, context, message);
    return;
  }
  // One line takes several writes, and the lock keeps those of other threads in this process from
  // landing between them.
  Lock* lock = LogLock();
  LockEnter(lock);
  WriteLineLocked(context, message);
  LockLeave(lock);
}

const wchar_t* DebugLogPath() {
  return g_debugLogPath;
}
const wchar_t* ProductLogPath() {
  return g_productLogPath;
}
const wchar_t* FingerprintFilePath() {
  return g_fingerprintPath;
}

OperationLog::OperationLog(const wchar_t* operation) {
  InitOperationContext(&debug_, g_debugLogPath, operation);
  InitOperationContext(&product_, g_productLogPath, operation);
}

// Composes its own paths instead of using the process-wide ones, so this form does not depend on
// LogPrepare.
OperationLog::OperationLog(const wchar_t* operation, const wchar_t* productFolder) {
  wchar_t productLog[kPathCapacity];
  SetPath(productLog, productFolder, L"logs\\bkupcft.log", L"c:\\logs\\bkupcft.log");
  InitOperationContext(&debug_, L"c:\\logs\\ztdebug.log", operation);
  InitOperationContext(&product_, productLog, operation);
}

// Each log gets its own pass over the arguments, so a thread with a sink hands it the message
// twice, once with each context.
void OperationLog::Print(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogPrintV(&debug_, kLogLevel, format, args);
  va_end(args);
  va_start(args, format);
  LogPrintV(&product_, kLogLevel, format, args);
  va_end(args);
}

void OperationLog::PrintProductOnly(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  LogPrintV(&product_, kLogLevel, format, args);
  va_end(args);
}

}  // namespace vorq
