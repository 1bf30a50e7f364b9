#pragma once

// Inputs that a call has finished with (downloaded incremental and exclusion
// files, packages, files moved out of updateFolder) are deleted only when the
// whole call has succeeded. A call that fails or is interrupted leaves every
// input in place, so that the same call can simply be run again.

namespace vorq {

struct ConsumedInput;

// The inputs of the running call. The first one on a thread holds the list;
// one made inside it (a signature merge run by an update-ID list) joins it,
// so only the outermost call deletes anything.
class InputConsumption {
 public:
  InputConsumption();
  ~InputConsumption();
  InputConsumption(const InputConsumption&) = delete;
  InputConsumption& operator=(const InputConsumption&) = delete;

  // The whole call succeeded: the outermost deletes every input it was told
  // of, the last one first; an inner one leaves that to its caller. False
  // when a checked input could not be deleted: the inputs before it in the
  // call (deleted after it) then stay too, so that the same call can run
  // again.
  bool Commit();

 private:
  bool outermost_;
};

// The running call has finished with this file: it is deleted when the call
// succeeds. Outside any call it is deleted at once. A file that cannot be
// remembered stays, which is the safe side: it is read again by the next call.
// A checked input (a file moved out of updateFolder, a package) must go: a
// failed deletion fails the call.
enum class Consumption { kUnchecked, kChecked };
void ConsumeInput(const wchar_t* path, Consumption how = Consumption::kUnchecked);

}  // namespace vorq
