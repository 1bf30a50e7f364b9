#include "common/consume.h"

#include <new>

#include "common/text.h"
#include "platform/file.h"

namespace vorq {

struct ConsumedInput {
  wchar_t path[kPathCapacity];
  ConsumedInput* next;
};

namespace {

struct Inputs {
  ConsumedInput* head = nullptr;
  ConsumedInput* tail = nullptr;
  bool active = false;
};

thread_local Inputs t_inputs;

void Delete(const wchar_t* path) {
  // Whether the file was there and went is not checked: an input that is
  // already gone is consumed.
  platform::SetAttributes(path, platform::kAttributeNormal);
  platform::RemoveFile(path);
}

void Forget() {
  while (t_inputs.head) {
    ConsumedInput* next = t_inputs.head->next;
    delete t_inputs.head;
    t_inputs.head = next;
  }
  t_inputs.tail = nullptr;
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

void InputConsumption::Commit() {
  if (!outermost_) return;
  for (ConsumedInput* n = t_inputs.head; n; n = n->next) Delete(n->path);
  Forget();
}

void ConsumeInput(const wchar_t* path) {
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
  (t_inputs.tail ? t_inputs.tail->next : t_inputs.head) = node;
  t_inputs.tail = node;
}

}  // namespace vorq
