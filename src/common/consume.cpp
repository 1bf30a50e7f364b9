#include "common/consume.h"

#include <new>

#include "common/text.h"
#include "platform/file.h"

namespace vorq {

struct ConsumedInput {
  wchar_t path[kPathCapacity];
  Consumption how;
  ConsumedInput* next;
};

namespace {

struct Inputs {
  ConsumedInput* head = nullptr;
  bool active = false;
};

thread_local Inputs t_inputs;

// True when the file is gone: deleted now, or already. Its attributes are
// cleared to normal first where they would refuse the deletion (read-only);
// any other file is deleted at once, and only one that stays has them
// cleared after: the same files and attributes as clearing every file
// first, one call fewer for each file deleted, and a look at its attributes
// asks less of the system than setting them.
bool Delete(const wchar_t* path) {
  const uint32_t attributes = platform::GetAttributes(path);
  if (attributes == platform::kInvalidAttributes) return !platform::PathExists(path);
  const bool cleared = (attributes & platform::kAttributeReadOnly) != 0 &&
                       platform::SetAttributes(path, platform::kAttributeNormal);
  if (platform::RemoveFile(path)) return true;
  if (!cleared) platform::SetAttributes(path, platform::kAttributeNormal);
  return !platform::PathExists(path);
}

void Forget() {
  while (t_inputs.head) {
    ConsumedInput* next = t_inputs.head->next;
    delete t_inputs.head;
    t_inputs.head = next;
  }
}

}  // namespace

InputConsumption::InputConsumption() : outermost_(!t_inputs.active) {
  t_inputs.active = true;
}

InputConsumption::~InputConsumption() {
  if (!outermost_) return;
  Forget();
  t_inputs.active = false;
}

bool InputConsumption::Commit() {
  if (!outermost_) return true;
  bool all = true;
  // An unchecked input that stays is read again by the next call; a checked
  // one that stays stops the deletions here.
  for (ConsumedInput* n = t_inputs.head; n && all; n = n->next)
    all = Delete(n->path) || n->how == Consumption::kUnchecked;
  Forget();
  return all;
}

void ConsumeInput(const wchar_t* path, Consumption how) {
  if (!path) return;
  if (!t_inputs.active) {
    Delete(path);
    return;
  }
  auto* node = new (std::nothrow) ConsumedInput{};
  if (!node || StrCopy(node->path, kPathCapacity, path) < 0) {
    delete node;
    return;
  }
  node->how = how;
  // Newest first: the inputs a call reads last go first, so that a call that
  // ends while it deletes them leaves the files its first steps need, and a
  // second call fails there (with its status) rather than half-way.
  node->next = t_inputs.head;
  t_inputs.head = node;
}

}  // namespace vorq
