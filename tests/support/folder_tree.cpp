/*
 * Takes snapshots of a folder tree as a map from relative path to bytes, and compares them to
 * judge an interrupted call. Snapshot fills the map through the recursive Walk. Unfinished and
 * MissingResults then compare the state now with those before the call and after a complete one.
 */
#include "support/folder_tree.h"

#include <windows.h>

namespace vorq::test {
namespace {

// `rel` is empty only at the root, which keeps a leading backslash out of the keys. The excluded
// names are matched at every depth and with exact case.
void Walk(const std::wstring& root, const std::wstring& rel, Tree* out) {
  for (const std::wstring& name : ListFolder(rel.empty() ? root : Join(root, rel))) {
    std::wstring path = rel.empty() ? name : rel + L"\\" + name;
    std::wstring full = Join(root, path);
    if (GetFileAttributesW(full.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != L"logs") Walk(root, path, out);
    } else if (name != L"section.ini" && name != L"ocupdt.ini" && name != L"kalmun.calls") {
      (*out)[path] = ReadFileBytes(full);
    }
  }
}

}  // namespace

Tree Snapshot(const std::wstring& root) {
  Tree t;
  Walk(root, L"", &t);
  return t;
}

// Keys keep the folder prefix. The added backslash stops "engine" from also matching "engine2\x".
Tree Under(const Tree& tree, const std::wstring& folder) {
  Tree out;
  for (const auto& [name, bytes] : tree)
    if (name.starts_with(folder + L"\\")) out[name] = bytes;
  return out;
}

bool TemporaryName(const std::wstring& name) {
  // The library's own, and the unpacked and packed forms of a package's
  // engine files, which only ever sit beside their final names.
  for (const wchar_t* suffix : {L".vqtmp", L".vqwork", L".upck", L".pck"})
    if (name.ends_with(suffix)) return true;
  return false;
}

// A file passes if its bytes equal those under the same path in any one of the whole trees. A file
// that has vanished from `now` is not reported here.
std::vector<std::wstring> Unfinished(const Tree& now, const Tree& before, const Tree& done,
                                     const std::vector<Tree>& alsoFinished) {
  std::vector<const Tree*> whole = {&before, &done};
  for (const Tree& t : alsoFinished) whole.push_back(&t);
  std::vector<std::wstring> bad;
  for (const auto& [name, bytes] : now) {
    if (TemporaryName(name)) continue;
    bool finished = false;
    for (const Tree* t : whole) {
      auto f = t->find(name);
      finished = finished || (f != t->end() && f->second == bytes);
    }
    if (!finished) bad.push_back(name);
  }
  return bad;
}

std::vector<std::wstring> MissingResults(const Tree& now, const Tree& before, const Tree& done) {
  std::vector<std::wstring> missing;
  for (const auto& [name, bytes] : done) {
    auto b = before.find(name);
    // Unchanged files are skipped, as their presence would say nothing about the call's progress.
    if (b != before.end() && b->second == bytes) continue;
    auto n = now.find(name);
    if (n == now.end() || n->second != bytes) missing.push_back(name);
  }
  return missing;
}

}  // namespace vorq::test
