/*
 * Stages and proves files on pool workers, then commits them one by one in the order they were
 * handed over. Submit or SubmitWork makes a Job, Queue starts it and puts it in a ring, and the
 * oldest job leaves first: its kept lines are told, then its file is committed. The calling thread
 * does this when too many wait, before its own lines, reports and disk changes, and at Finish;
 * with a taking thread it waits for that one instead. Scopes and shared pools nest through
 * thread-local pointers and must end innermost first.
 */
#include "inx/inx_write_ahead.h"

#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/owned_array.h"
#include "common/report.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/os_info.h"

namespace vorq {
namespace {

// A file of more pieces than this gets no job; Submit writes it on the calling thread.
constexpr size_t kMaxPieces = 8;

thread_local InxWriteAhead* t_current = nullptr;
thread_local InxWorkerPool* t_pool = nullptr;
thread_local InxHeldOutput* t_held = nullptr;
thread_local InxWriteAhead::Job* t_work = nullptr;
// Above 0 while this thread takes up a file: the lines and reports on the way
// are that file's, and its changes on disk are the ones being waited for.
thread_local int t_takingUp = 0;

}  // namespace

// A request for 10 threads is cut to 4; with 0, Start returns false each time and the caller runs
// its tasks itself. A shared pool remembers the one it hides and puts it back when it ends.
InxWorkerPool::InxWorkerPool(bool shared, size_t threads)
    : maxThreads_(threads < kMaxThreads ? threads : kMaxThreads), shared_(shared) {
  if (shared_) {
    outer_ = t_pool;
    t_pool = this;
  }
}

InxWorkerPool::~InxWorkerPool() {
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    stop_ = true;
  }
  // Workers leave only once the queue is empty, so tasks still queued are run before the joins
  // return.
  work_.notify_all();
  for (size_t i = 0; i < threadCount_; ++i) threads_[i].join();
  if (shared_) t_pool = outer_;
}

InxWorkerPool* InxWorkerPool::Current() {
  return t_pool;
}

bool InxWorkerPool::Start(Task* task, bool first) {
  std::unique_lock<platform::Mutex> lock(mutex_);
  // A thread is added only when none is idle. It is created under the lock, so it cannot look at
  // the queue before the task is in it. If creation fails, the task still goes to the workers
  // already there.
  if (idle_ == 0 && threadCount_ < maxThreads_) {
    try {
      threads_[threadCount_] = std::thread([this] { Work(); });
      ++threadCount_;
    } catch (const std::system_error&) {
    }
  }
  if (threadCount_ == 0) return false;
  task->started = task->finished = false;
  task->first = first;
  if (first) {
    // Steps past the leading run of first tasks: with F1, N1 queued, a new F2 goes between them,
    // giving F1, F2, N1. The tail moves only when the new task ends up last.
    Task* before = nullptr;
    for (Task* t = head_; t && t->first; t = t->next) before = t;
    Task*& at = before ? before->next : head_;
    task->next = at;
    at = task;
    if (!task->next) tail_ = task;
  } else {
    task->next = nullptr;
    (tail_ ? tail_->next : head_) = task;
    tail_ = task;
  }
  lock.unlock();
  work_.notify_one();
  return true;
}

void InxWorkerPool::Wait(Task* task) {
  std::unique_lock<platform::Mutex> lock(mutex_);
  done_.wait(lock, [task] { return task->finished; });
}

// Finds the task by walking the queue, so one that a worker has already taken is not found. After
// true no worker will touch the task, and the caller may delete it.
bool InxWorkerPool::Cancel(Task* task) {
  std::lock_guard<platform::Mutex> lock(mutex_);
  Task* before = nullptr;
  for (Task* t = head_; t; before = t, t = t->next) {
    if (t != task) continue;
    (before ? before->next : head_) = t->next;
    if (tail_ == t) tail_ = before;
    return true;
  }
  return false;
}

void InxWorkerPool::Work() {
  std::unique_lock<platform::Mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stop_ || head_; });
    --idle_;
    if (!head_) return;
    Task* task = head_;
    head_ = task->next;
    if (!head_) tail_ = nullptr;
    task->started = true;
    lock.unlock();
    task->run(task);
    lock.lock();
    // Set under the lock and after the last use of the task: a waiter may delete it as soon as the
    // lock is free.
    task->finished = true;
    done_.notify_all();
  }
}

void InxHeldOutput::Hold(Held h) {
  // A line that cannot be kept is lost, as one the log cannot take.
  try {
    held_.push_back(std::move(h));
  } catch (...) {
  }
}

void InxHeldOutput::HoldLine(void* self, const LogContext* log, const wchar_t* message) {
  Held h;
  h.context = *log;
  try {
    h.message = message;
  } catch (...) {
    return;
  }
  static_cast<InxHeldOutput*>(self)->Hold(std::move(h));
}

// Lines are caught by the sink and reports by t_held, which InxDeferReport looks at first. Both
// earlier values are put back, so captures can nest.
void InxHeldOutput::Capture(void (*run)(void*), void* context) {
  LogLineSink sink{this, HoldLine};
  const LogLineSink* outerSink = LogSetThreadSink(&sink);
  InxHeldOutput* outerHeld = t_held;
  t_held = this;
  run(context);
  t_held = outerHeld;
  LogSetThreadSink(outerSink);
}

void InxHeldOutput::Tell() const {
  for (const Held& h : held_) {
    if (h.report)
      InxReport(h.siteCode, h.role);
    else
      LogWriteLine(&h.context, h.message.c_str());
  }
}

// One file handed over: its own copy of the bytes and of the arguments, what
// its worker found, and the lines and reports the worker made on the way.
struct InxWriteAhead::Job : InxWorkerPool::Task {
  explicit Job(const OperationLog& operation) : log(operation) {
    run = [](InxWorkerPool::Task* task) { static_cast<Job*>(task)->Run(); };
  }
  // Frees work that was cancelled before it ran; Run sets the pointer to null after deleting the
  // work itself.
  ~Job() { delete work; }
  bool queued = false;           // on the pool, not run here
  InxAheadWork* work = nullptr;  // work handed over whole, until it has run
  bool staged = true;            // a proved file to take up

  wchar_t path[kPathCapacity] = {};
  OwnedArray<uint8_t> bytes;
  InxWritePiece pieces[kMaxPieces] = {};
  size_t pieceCount = 0;
  uint32_t writtenChecksum = 0;
  const wchar_t* validatorName = nullptr;
  InxValidator validator = nullptr;
  OperationLog log;
  unsigned failureStatus = 0;
  bool ok = false;
  unsigned status = 0;
  InxProvedFile proved;
  InxHeldOutput held;

  // The first half of InxWriteAndProve, or the work, its lines and reports
  // kept.
  void Run() {
    held.Capture(
        [](void* self) {
          Job* job = static_cast<Job*>(self);
          unsigned st = kStatusOk;
          if (job->work) {
            // Cleared before the work runs, since work that writes no file leaves nothing to
            // commit. InxStageForWork sets it again, finding this job through t_work.
            job->staged = false;
            Job* outerWork = t_work;
            t_work = job;
            job->ok = job->work->Run(&st);
            t_work = outerWork;
            // Deleted while the capture is still on, so lines made by the work's destructor are
            // kept with the job too.
            delete job->work;
            job->work = nullptr;
          } else {
            job->ok =
                InxStageAndProve(job->path, job->pieces, job->pieceCount, job->writtenChecksum,
                                 job->validatorName, job->validator, job->log, &st, &job->proved);
          }
          job->status = st;
        },
        this);
  }
};

bool InxStageForWork(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                     uint32_t writtenChecksum, const wchar_t* validatorName, InxValidator validator,
                     OperationLog& log, unsigned* status, bool* handed) {
  InxWriteAhead::Job* job = t_work;
  *handed = job != nullptr;
  if (!job) return false;
  // A file already staged by this work rules out another, as the job has room for one proved file.
  // The path is copied because the commit comes later, when the caller's string may be gone.
  if (job->staged || StrCopy(job->path, kPathCapacity, path) < 0) {
    *status = kStatusShortWrite;
    return false;
  }
  job->writtenChecksum = writtenChecksum;
  job->validatorName = validatorName;
  job->validator = validator;
  job->log = log;
  job->staged = InxStageAndProve(path, pieces, pieceCount, writtenChecksum, validatorName,
                                 validator, log, status, &job->proved);
  return job->staged;
}

// Uses the thread's shared pool where there is one; the scope's own pool starts no thread until a
// task is queued on it. The sink and hook that were in place are kept for Finish to restore.
InxWriteAhead::InxWriteAhead()
    : pool_(t_pool ? t_pool : &own_), outer_(t_current), sink_{this, TakeLine} {
  t_current = this;
  outerSink_ = LogSetThreadSink(&sink_);
  outerHook_ = platform::SetChangeHook({&InxWriteAhead::BeforeChange, nullptr});
}

InxWriteAhead::InxWriteAhead(bool takeUpInTurn) : InxWriteAhead() {
  if (!takeUpInTurn) return;
  // Both are set before the thread starts, because TakeUpInTurn reads them without the lock.
  digests_ = ProvenDigestScope::Current();
  caller_ = platform::CurrentThreadId();
  try {
    taker_ = std::thread([this] { TakeUpInTurn(); });
    taking_thread_ = true;
  } catch (const std::system_error&) {
  }
}

InxWriteAhead::~InxWriteAhead() {
  unsigned ignored = 0;
  Finish(&ignored);
}

InxWriteAhead* InxWriteAhead::Current() {
  return t_current;
}

InxWriteAhead::FailureStatus::FailureStatus(unsigned status) {
  InxWriteAhead* ahead = t_current;
  was_ = ahead ? ahead->failureStatus_ : 0;
  if (ahead) ahead->failureStatus_ = status;
}

InxWriteAhead::FailureStatus::~FailureStatus() {
  if (InxWriteAhead* ahead = t_current) ahead->failureStatus_ = was_;
}

// Copies the pieces back to back into one buffer, so the caller may reuse its memory on return. A
// true result means only that the file was accepted; its own failure shows up later, from a
// further Submit or from Finish.
bool InxWriteAhead::Submit(const wchar_t* path, const InxWritePiece* pieces, size_t pieceCount,
                           uint32_t writtenChecksum, const wchar_t* validatorName,
                           InxValidator validator, OperationLog& log, unsigned* status) {
  MakeRoom();
  if (HasFailed()) {
    *status = FailureOf();
    return false;
  }
  // What cannot be copied is written here and now, after the files before
  // it, as it would be without a scope.
  uint64_t total = 0;
  for (size_t i = 0; i < pieceCount; ++i) total += pieces[i].size;
  Job* job = pieceCount <= kMaxPieces && total <= SIZE_MAX ? new (std::nothrow) Job(log) : nullptr;
  if (job) job->bytes = Spare(total);
  if (job && total != 0 && job->bytes.size() == 0 &&
      !job->bytes.Allocate(static_cast<size_t>(total))) {
    delete job;
    job = nullptr;
  }
  if (!job || StrCopy(job->path, kPathCapacity, path) < 0) {
    delete job;
    // The files handed over earlier must be committed before this one is, or the order on disk
    // would change.
    if (!TakeUpAll()) {
      *status = FailureOf();
      return false;
    }
    const unsigned mapped = failureStatus_;
    InxProvedFile file;
    bool ok = InxStageAndProve(path, pieces, pieceCount, writtenChecksum, validatorName, validator,
                               log, status, &file) &&
              InxCommitProved(&file, path, writtenChecksum, validatorName, validator, log, status);
    if (!ok && mapped != 0) *status = mapped;
    return ok;
  }
  size_t at = 0;
  for (size_t i = 0; i < pieceCount; ++i) {
    const InxWritePiece& p = pieces[i];
    InxWritePiece& copy = job->pieces[i];
    copy.size = p.size;
    copy.chunk = p.chunk;
    // A piece without bytes keeps none, and its write fails as it would.
    const bool made = p.fill && p.chunk != 0;
    if (p.size != 0 && (p.data || made)) {
      uint8_t* out = job->bytes.data() + at;
      if (made) {
        // For a size of 10 and a chunk of 4, fill is called at 0, 4 and 8 for 4, 4 and 2 bytes.
        // The worker then sees plain data and does not call fill, whose context belongs to the
        // caller.
        for (size_t done = 0; done < p.size; done += p.chunk)
          p.fill(p.context, done, out + done, p.size - done < p.chunk ? p.size - done : p.chunk);
      } else {
        std::memcpy(out, p.data, p.size);
      }
      copy.data = out;
    }
    at += p.size;
  }
  job->pieceCount = pieceCount;
  job->writtenChecksum = writtenChecksum;
  job->validatorName = validatorName;
  job->validator = validator;
  Queue(job);
  *status = kStatusOk;
  return true;
}

// Owns the work from the call on: it is deleted here on failure or after running without a job,
// and otherwise by the job.
bool InxWriteAhead::SubmitWork(InxAheadWork* work, OperationLog& log, unsigned* status, bool here) {
  MakeRoom();
  const bool failed = HasFailed();
  Job* job = failed ? nullptr : new (std::nothrow) Job(log);
  if (!job) {
    if (failed) {
      delete work;
      *status = FailureOf();
      return false;
    }
    // Without a job the work runs here, its file handed over as any other.
    const bool ok = work->Run(status);
    delete work;
    return ok;
  }
  job->work = work;
  Queue(job, here);
  *status = kStatusOk;
  return true;
}

void InxWriteAhead::Queue(Job* job, bool here) {
  job->failureStatus = failureStatus_;
  // A job run here is not marked as queued, and no one may Wait for it: only a pool worker sets
  // finished, so the wait would not end.
  job->queued = !here && pool_->Start(job);
  if (!job->queued) job->Run();
  if (InxWriteAhead* taker = Taker()) {
    taker->HandToTaker(job);
    return;
  }
  // The ring has 128 slots: with first_ at 126 and count_ at 3, the job goes into slot 1.
  jobs_[(first_ + count_) % kRing] = job;
  ++count_;
}

// Looks from this scope outwards for the nearest one with a taking thread. It counts only if both
// use the same pool, since that thread waits for and cancels jobs on its own pool.
InxWriteAhead* InxWriteAhead::Taker() const {
  for (const InxWriteAhead* s = this; s; s = s->outer_)
    if (s->taking_thread_) return s->pool_ == pool_ ? const_cast<InxWriteAhead*>(s) : nullptr;
  return nullptr;
}

void InxWriteAhead::HandToTaker(Job* job) {
  std::unique_lock<platform::Mutex> lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || count_ < kRing; });
  if (failed_) {
    // Handed over after a file that failed: never finished.
    lock.unlock();
    // A job that a worker has already begun must be waited for before it is deleted, as the worker
    // is still using it.
    if (job->queued && !pool_->Cancel(job)) pool_->Wait(job);
    delete job;
    return;
  }
  jobs_[(first_ + count_) % kRing] = job;
  ++count_;
  changed_.notify_all();
}

void InxWriteAhead::TakeUpInTurn() {
  ProvenDigestScope* was = ProvenDigestScope::KeepIn(digests_);
  // The lines of the files are the calling thread's, as where it takes
  // them up itself.
  const uint32_t shown = LogShowThreadAs(caller_);
  std::unique_lock<platform::Mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return count_ != 0 || stopping_; });
    if (count_ == 0) break;
    // The job stays in the ring, and is counted, until its commit is over. So a count of 0 tells a
    // waiting thread that the files are finished, not merely begun. The lock is released
    // meanwhile, so that more files can be handed over.
    Job* job = jobs_[first_];
    const bool failed = failed_;
    lock.unlock();
    // After a failed file the later ones are discarded unfinished.
    if (job->queued && !(failed && pool_->Cancel(job))) pool_->Wait(job);
    bool ok = true;
    unsigned st = job->status;
    if (!failed) {
      job->held.Tell();
      ok = job->ok &&
           (!job->staged || InxCommitProved(&job->proved, job->path, job->writtenChecksum,
                                            job->validatorName, job->validator, job->log, &st));
    }
    lock.lock();
    PopOldest();
    if (!ok) {
      failed_ = true;
      // A status set through FailureStatus when the file was queued replaces the one its write
      // gave.
      failure_ = job->failureStatus != 0 ? job->failureStatus : st;
    }
    Release(job);
    changed_.notify_all();
  }
  lock.unlock();
  LogShowThreadAs(shown);
  ProvenDigestScope::KeepIn(was);
}

// Returns at once on a failure, even while the taking thread is still discarding later files.
bool InxWriteAhead::WaitForTaker(size_t left) {
  std::unique_lock<platform::Mutex> lock(mutex_);
  changed_.wait(lock, [this, left] { return failed_ || count_ <= left; });
  return !failed_;
}

bool InxWriteAhead::HasFailed() {
  if (!taking_thread_) return failed_;
  std::lock_guard<platform::Mutex> lock(mutex_);
  return failed_;
}

unsigned InxWriteAhead::FailureOf() {
  if (!taking_thread_) return failure_;
  std::lock_guard<platform::Mutex> lock(mutex_);
  return failure_;
}

// Jobs are released into the spares of the scope that takes them up, so the search goes there. The
// room found may be larger than asked for; the pieces carry their own sizes.
OwnedArray<uint8_t> InxWriteAhead::Spare(uint64_t size) {
  InxWriteAhead* keeper = Taker();
  if (!keeper) keeper = this;
  std::unique_lock<platform::Mutex> lock(keeper->mutex_, std::defer_lock);
  if (keeper->taking_thread_) lock.lock();
  for (OwnedArray<uint8_t>& spare : keeper->spare_)
    if (spare.size() >= size && spare.size() != 0) return std::move(spare);
  return OwnedArray<uint8_t>();
}

bool InxWriteAhead::OuterPending() const {
  for (InxWriteAhead* s = outer_; s; s = s->outer_) {
    std::unique_lock<platform::Mutex> lock(s->mutex_, std::defer_lock);
    if (s->taking_thread_) lock.lock();
    if (s->count_ != 0) return true;
  }
  return false;
}

InxWriteAhead::Job* InxWriteAhead::PopOldest() {
  Job* job = jobs_[first_];
  jobs_[first_] = nullptr;
  first_ = (first_ + 1) % kRing;
  --count_;
  return job;
}

// Runs on the outer scope. The job's wait and cancel go to this scope's pool, which is why Finish
// hands jobs over only when both scopes share one.
void InxWriteAhead::Adopt(Job* job) {
  while (!failed_ && count_ == kRing) TakeOldest();
  if (failed_) {
    if (job->queued && !pool_->Cancel(job)) pool_->Wait(job);
    Release(job);
    return;
  }
  jobs_[(first_ + count_) % kRing] = job;
  ++count_;
}

void InxWriteAhead::MakeRoom() {
  if (InxWriteAhead* taker = Taker()) {
    // Leaves at most 63 files, so that the new one makes 64. Without a taking thread the loop
    // below leaves 3 of 4, or 63 of 64 while outer files are pending, because taking up one of its
    // own would first force all of those.
    taker->WaitForTaker(kWaitingDepth - 1);
    return;
  }
  while (!failed_ && count_ >= (OuterPending() ? kWaitingDepth : kDepth)) TakeOldest();
}

bool InxWriteAhead::TakeUpOuter() {
  if (failed_) return false;
  // The outer scope's TakeUpAll calls this in turn for the scope around it, which is how the
  // outermost files come first.
  if (!outer_ || outer_->TakeUpAll()) return true;
  Fail(outer_->FailureOf());
  return false;
}

bool InxWriteAhead::TakeUpAll() {
  if (taking_thread_) return WaitForTaker(0);
  if (!TakeUpOuter()) return false;
  while (count_ != 0) TakeOldest();
  return !failed_;
}

bool InxWriteAhead::BeforeChange(void*) {
  // A file's own work run here, where no worker could be had, changes only
  // what is its own; it is taken up in its turn.
  InxWriteAhead* ahead = t_current;
  // True lets the change go ahead. Commits made while taking up a file, and work whose output is
  // being held, pass without waiting; otherwise the commit's own changes would start taking up
  // files again.
  return !ahead || t_takingUp != 0 || t_held || ahead->TakeUpAll();
}

// When an outer file failed, Fail has already emptied this ring, so returning early still ends the
// callers' loops.
void InxWriteAhead::TakeOldest() {
  // The files of the scopes around this one come first.
  if (!failed_ && !TakeUpOuter()) return;
  // This count covers every scope on the thread, while taking_ covers this one alone. With them
  // set, the lines told below go straight through TakeLine instead of taking up further files in
  // the middle of this one.
  ++t_takingUp;
  Job* job = PopOldest();
  if (job->queued) pool_->Wait(job);
  const bool wasTaking = taking_;
  taking_ = true;
  if (!failed_) {
    job->held.Tell();
    unsigned st = job->status;
    bool ok = job->ok &&
              (!job->staged || InxCommitProved(&job->proved, job->path, job->writtenChecksum,
                                               job->validatorName, job->validator, job->log, &st));
    if (!ok) Fail(job->failureStatus != 0 ? job->failureStatus : st);
  }
  Release(job);
  taking_ = wasTaking;
  --t_takingUp;
}

void InxWriteAhead::Fail(unsigned status) {
  failed_ = true;
  failure_ = status;
  // The files after the failed one are never finished: their temporary
  // files go, and what their workers found is not told.
  while (count_ != 0) {
    Job* job = PopOldest();
    // Cancelling saves the work of files no worker has begun; the others are waited for before
    // their jobs go.
    if (job->queued && !pool_->Cancel(job)) pool_->Wait(job);
    Release(job);
  }
}

// Keeps the largest buffers: with spares of 1, 2, 3 and 4 MB, a job's 5 MB replaces the 1 MB one,
// while a job of 1 MB or less is freed with its buffer.
void InxWriteAhead::Release(Job* job) {
  OwnedArray<uint8_t>* smallest = &spare_[0];
  for (OwnedArray<uint8_t>& spare : spare_)
    if (spare.size() < smallest->size()) smallest = &spare;
  if (smallest->size() < job->bytes.size()) *smallest = std::move(job->bytes);
  delete job;
}

// May be called again, as the destructor does after an explicit call: by then the ring is empty
// and the thread's pointers are no longer this scope's. The taking thread is joined first, after
// which the ring and the failure can be read without the lock.
bool InxWriteAhead::Finish(unsigned* status) {
  if (taking_thread_) {
    WaitForTaker(0);
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    taker_.join();
    taking_thread_ = false;
  }
  // Handing the files on avoids waiting for the outer ones here. It needs a shared pool, since a
  // pool of this scope's own ends with it.
  if (!failed_ && outer_ && outer_->pool_ == pool_ && !outer_->Taker() && OuterPending())
    while (count_ != 0) outer_->Adopt(PopOldest());
  while (count_ != 0) TakeOldest();
  if (t_current == this) {
    t_current = outer_;
    LogSetThreadSink(outerSink_);
    platform::SetChangeHook(outerHook_);
  }
  if (!failed_) return true;
  *status = failure_;
  return false;
}

void InxWriteAhead::WriteLine(const LogContext* log, const wchar_t* message) {
  // The outer sink is put in place for the write, so the line goes on to the scope around this one
  // or to the log; with this scope's sink it would come back to TakeLine.
  const LogLineSink* mine = LogSetThreadSink(outerSink_);
  LogWriteLine(log, message);
  LogSetThreadSink(mine);
}

void InxWriteAhead::TakeLine(void* self, const LogContext* log, const wchar_t* message) {
  auto* ahead = static_cast<InxWriteAhead*>(self);
  // The flag keeps lines that arise while files are taken up from starting the same again. A
  // failure found on the way drops the line that set it off.
  if (!ahead->taking_ && t_takingUp == 0) {
    ahead->taking_ = true;
    ahead->TakeUpAll();
    ahead->taking_ = false;
  }
  if (ahead->HasFailed()) return;
  ahead->WriteLine(log, message);
}

// True drops the report, because a file before it failed; false has the caller make it now.
bool InxWriteAhead::HoldReport() {
  if (taking_ || t_takingUp != 0) return false;
  taking_ = true;
  TakeUpAll();
  taking_ = false;
  return HasFailed();
}

bool InxDeferReport(uint32_t siteCode, int32_t role) {
  // Checked before the scope: when a job runs on the calling thread both are set, and the report
  // belongs to that job's file, to be told in its turn.
  if (InxHeldOutput* held = t_held) {
    InxHeldOutput::Held h;
    h.report = true;
    h.siteCode = siteCode;
    h.role = role;
    held->Hold(std::move(h));
    return true;
  }
  if (InxWriteAhead* ahead = t_current) return ahead->HoldReport();
  return false;
}

}  // namespace vorq
