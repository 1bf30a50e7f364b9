#pragma once

// Files of one merge written ahead on worker threads. While an
// InxWriteAhead lives on the calling thread, InxWriteAndProve hands each
// file to it: a worker writes, flushes, guards and proves the file under its
// temporary name while the caller goes on with the next one, and the
// caller, in the order the files were handed over, records each one's
// fingerprint and moves it onto its final name. So the fingerprint file,
// the final names and the logs change in the order and at the points of a
// merge that writes its files one after the other:
//   - a worker's log lines and corruption reports are kept with its file
//     and written by the caller when it takes that file up;
//   - before the caller writes a line or a report of its own, it takes up
//     every file handed over before it;
//   - once a file failed, the files handed over after it are discarded
//     unfinished, every line and report the caller makes afterwards within
//     the scope is dropped (a merge writing in order would not have got
//     there), and the scope ends with that file's status.
// Where a thread cannot be had, the file is written and proved on the
// calling thread, with the same result.
//
// A scope made within another takes up the outer one's files before it does
// anything another could see: before it takes up a file of its own, writes a
// line or makes a report. While a scope lives, the calling thread takes up
// every file handed over before it changes anything on disk itself, and once
// a file has failed it changes nothing more (the change fails as refused).
// A scope that ends while one around it still has files to take up hands
// its own pending files to that one, after them. So work of a later step
// (reading, sorting, writing ahead) runs while the files of earlier ones are
// still on their way. The calling thread's reads do not wait: a scope spans
// steps of which none reads what a step before it writes.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/proven_digest.h"
#include "inx/inx_file.h"
#include "platform/file.h"
#include "platform/sync.h"

namespace vorq {

// A few worker threads, started as they are first needed and joined when
// the pool ends. A pool made `shared` serves every InxWriteAhead on the
// calling thread while it lives (one merge's families), so that its threads
// are started once; otherwise each InxWriteAhead has its own.
class InxWorkerPool {
 public:
  // At most `threads` workers (a pool of none does everything on the
  // calling thread, as where no thread can be had).
  explicit InxWorkerPool(bool shared, size_t threads = kMaxThreads);
  ~InxWorkerPool();
  InxWorkerPool(const InxWorkerPool&) = delete;
  InxWorkerPool& operator=(const InxWorkerPool&) = delete;

  static InxWorkerPool* Current();
  // The most workers it starts.
  size_t threads() const { return maxThreads_; }

  struct Task {
    void (*run)(Task* task) = nullptr;
    bool started = false;
    bool finished = false;
    bool first = false;
    Task* next = nullptr;
  };
  // Queues the task for a worker (`first`: before those already waiting,
  // but after those queued first before it); false when no worker can be
  // had, and the caller runs it itself.
  bool Start(Task* task, bool first = false);
  // Until the task has run.
  void Wait(Task* task);
  // Takes a task off the queue before a worker starts it; false when one
  // has (then Wait for it).
  bool Cancel(Task* task);

  static constexpr size_t kMaxThreads = 4;

 private:
  void Work();

  platform::Mutex mutex_;
  platform::CondVar work_, done_;
  std::thread threads_[kMaxThreads];
  size_t threadCount_ = 0, idle_ = 0, maxThreads_;
  Task* head_ = nullptr;
  Task* tail_ = nullptr;
  bool stop_ = false;
  bool shared_;
  InxWorkerPool* outer_ = nullptr;
};

// What work run away from the calling thread said on the way: its log lines
// and corruption reports, kept in order, for the calling thread to tell
// where the work stands in its order.
class InxHeldOutput {
 public:
  // Runs `run(context)` with this thread's lines and reports kept here.
  void Capture(void (*run)(void* context), void* context);
  // Writes the lines and makes the reports now, on the calling thread, as
  // its own (within an InxWriteAhead: after the files handed over before).
  void Tell() const;
  // Forgets what was kept.
  void Clear() { held_.clear(); }
  // Nothing was said.
  bool empty() const { return held_.empty(); }

 private:
  friend bool InxDeferReport(uint32_t siteCode, int32_t role);
  struct Held {
    bool report = false;
    uint32_t siteCode = 0;
    int32_t role = 0;
    LogContext context{};
    std::wstring message;
  };
  void Hold(Held h);
  static void HoldLine(void* self, const LogContext* log, const wchar_t* message);
  std::vector<Held> held_;
};

// Work handed over whole to an InxWriteAhead: it runs on a worker, its lines
// and reports kept, and writes at most one file through InxWriteAndProve,
// which on that worker writes, flushes and proves the file under its
// temporary name only; the calling thread takes the file up in order, as
// one handed over by Submit. What the work holds goes when it has run, on
// its worker. A second file it would write fails with kStatusShortWrite.
class InxAheadWork {
 public:
  virtual ~InxAheadWork() = default;
  // The work, with its status; false when it failed.
  virtual bool Run(unsigned* status) = 0;
};

class InxWriteAhead {
 public:
  InxWriteAhead();
  // With `takeUpInTurn`, a thread of the scope's own takes up its files (and
  // those of every scope made within it) one after the other as their
  // workers finish, in the order they were handed over, while the calling
  // thread goes on; the calling thread waits for it wherever it would take
  // them up itself. Where that thread cannot be had, the calling thread takes
  // them up, as in any scope.
  explicit InxWriteAhead(bool takeUpInTurn);
  // Finishes what is still pending; every worker is joined.
  ~InxWriteAhead();
  InxWriteAhead(const InxWriteAhead&) = delete;
  InxWriteAhead& operator=(const InxWriteAhead&) = delete;

  // The scope of the calling thread, or null.
  static InxWriteAhead* Current();
  // The workers its files are written on.
  InxWorkerPool* pool() const { return pool_; }

  // Takes one file as InxWriteAndProve would write it (the arguments
  // already checked); the pieces are copied. False with the status of the
  // first failed file once one has failed.
  bool Submit(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
              uint32_t writtenChecksum, const wchar_t* validatorName, InxValidator validator,
              OperationLog& log, unsigned* status);

  // Takes `work` (never null) and runs it on a worker, or here where no
  // worker can be had. False with the status of the first failed file once
  // one has failed; `work` has then gone without running.
  // With `here` the work runs on the calling thread at once, as where no
  // worker can be had, and only its file is taken up in turn.
  bool SubmitWork(InxAheadWork* work, OperationLog& log, unsigned* status, bool here = false);

  // While one lives, a file handed over fails with `status` whatever status
  // its write gave (0: its own), as the writer that called
  // InxWriteAndProve would have made it.
  class FailureStatus {
   public:
    explicit FailureStatus(unsigned status);
    ~FailureStatus();
    FailureStatus(const FailureStatus&) = delete;
    FailureStatus& operator=(const FailureStatus&) = delete;

   private:
    unsigned was_;
  };

  // Takes up every pending file in order. False, with the status of the
  // first file that failed, when one did; the scope then takes no file.
  // While a scope around this one still has files to take up, this one's
  // pending files go to it instead, after its own, and are taken up there.
  bool Finish(unsigned* status);

  struct Job;

 private:
  // Queues a job made ready, or runs it here where no worker can be had.
  void Queue(Job* job, bool here = false);
  // Takes up the files of every scope this one lies within, the outermost
  // first. False when one of them failed: this scope then fails with its
  // status.
  bool TakeUpOuter();
  // Takes up the outer scopes' files and then its own. False once any failed.
  bool TakeUpAll();
  static bool BeforeChange(void* self);
  void TakeOldest();
  // Deletes a job taken up or discarded, keeping its bytes' room for the
  // next ones: memory a job has used is already the process's.
  void Release(Job* job);
  void Fail(unsigned status);
  void WriteLine(const LogContext* log, const wchar_t* message);
  bool HoldReport();
  friend bool InxDeferReport(uint32_t siteCode, int32_t role);
  static void TakeLine(void* self, const LogContext* log, const wchar_t* message);

  // Whether a scope around this one still has files to take up.
  bool OuterPending() const;
  // Makes room for one more file, taking up the oldest where the scope is
  // full: kDepth files, or kWaitingDepth while an outer scope's files keep
  // this one's from being taken up anyway.
  void MakeRoom();

  // Takes a pending file of a scope within this one, after its own.
  void Adopt(Job* job);
  Job* PopOldest();
  // The scope whose thread takes up this one's files, or null.
  InxWriteAhead* Taker() const;
  // Hands a queued job to the taking thread's scope, after its files.
  void HandToTaker(Job* job);
  // The taking thread: takes up the files in turn until the scope ends.
  void TakeUpInTurn();
  // Waits until the taking thread has taken up all but `left` files; false
  // once one has failed.
  bool WaitForTaker(size_t left);
  bool HasFailed();
  unsigned FailureOf();
  // A spare room of at least `size` bytes, or none.
  OwnedArray<uint8_t> Spare(uint64_t size);

  static constexpr size_t kDepth = 4;
  static constexpr size_t kWaitingDepth = 64;
  static constexpr size_t kRing = 2 * kWaitingDepth;
  InxWorkerPool own_{false};
  InxWorkerPool* pool_;
  Job* jobs_[kRing] = {};
  OwnedArray<uint8_t> spare_[kDepth];
  size_t first_ = 0, count_ = 0;
  bool failed_ = false;
  unsigned failure_ = 0;
  unsigned failureStatus_ = 0;
  bool taking_ = false;
  InxWriteAhead* outer_;
  LogLineSink sink_;
  const LogLineSink* outerSink_;
  platform::ChangeHook outerHook_;

  // The taking thread and what it shares with the calling thread: while it
  // runs, the ring, the spare rooms and the failure are changed under
  // `mutex_`, and `changed_` tells of every file taken up or handed over.
  std::thread taker_;
  bool taking_thread_ = false;
  bool stopping_ = false;
  platform::Mutex mutex_;
  platform::CondVar changed_;
  ProvenDigestScope* digests_ = nullptr;
  uint32_t caller_ = 0;  // the thread the taken-up files' lines show
};

// A corruption report made on this thread: kept with its file on a worker,
// held back on a caller until the files before it are taken up, or dropped.
// False when it is to be made now.
bool InxDeferReport(uint32_t siteCode, int32_t role);

// Within the work of an InxAheadWork on its worker: stages and proves the
// file InxWriteAndProve was asked to write, for the calling thread to take
// up. False with `*handed` false when no such work runs on this thread.
bool InxStageForWork(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                     uint32_t writtenChecksum, const wchar_t* validatorName, InxValidator validator,
                     OperationLog& log, unsigned* status, bool* handed);

}  // namespace vorq
