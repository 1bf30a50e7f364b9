#include "update/program_trust.h"

#include <algorithm>

#include "common/text.h"

namespace vorq {
namespace {

ProgramVerdict Refuse(ProgramRefusal refusal, bool host, uint32_t code) {
  return ProgramVerdict{refusal, host, code};
}

// The refusal that one file's finding gives on its own, before any signer
// is compared.
ProgramRefusal SignatureRefusal(const SignerFinding& f) {
  if (!f.opened) return ProgramRefusal::kUnreadable;
  if (f.result == kTrustNoSignature || f.result == kTrustSubjectUnknown)
    return ProgramRefusal::kUnsigned;
  if (f.result != 0 || f.key.empty()) return ProgramRefusal::kBadSignature;
  return ProgramRefusal::kNone;
}

const wchar_t* RefusalText(ProgramRefusal refusal) {
  switch (refusal) {
    case ProgramRefusal::kUnreadable:
      return L"cannot be opened";
    case ProgramRefusal::kUnsigned:
      return L"unsigned";
    case ProgramRefusal::kBadSignature:
      return L"bad signature";
    case ProgramRefusal::kOtherSigner:
      return L"signed by another publisher";
    case ProgramRefusal::kNone:
      break;
  }
  return L"";
}

}  // namespace

ProgramVerdict JudgeProgramFile(const SignerFinding& installedHost, const SignerFinding& file) {
  // Without a signed host executable there is no key of our own to compare
  // with, so nothing can be ours.
  ProgramRefusal refusal = SignatureRefusal(installedHost);
  if (refusal != ProgramRefusal::kNone) return Refuse(refusal, true, installedHost.result);
  refusal = SignatureRefusal(file);
  if (refusal != ProgramRefusal::kNone) return Refuse(refusal, false, file.result);
  const ByteView& ours = installedHost.key;
  if (file.key.size() != ours.size() ||
      !std::equal(ours.data(), ours.data() + ours.size(), file.key.data()))
    return Refuse(ProgramRefusal::kOtherSigner, false, 0);
  return ProgramVerdict{};
}

bool FormatProgramRefusal(const ProgramVerdict& verdict, const wchar_t* file,
                          const wchar_t* installedHost, wchar_t* line, size_t capacity) {
  if (verdict.refusal == ProgramRefusal::kNone || !file || !installedHost || !line) return false;
  wchar_t why[64];
  if (verdict.code != 0) {
    // A system error of a file that cannot be opened is a small number; the
    // provider's answers are HRESULTs.
    const wchar_t* format =
        verdict.refusal == ProgramRefusal::kUnreadable ? L"%ls (error %u)" : L"%ls (0x%08X)";
    if (StrFormat(why, 64, format, RefusalText(verdict.refusal), verdict.code) < 0) return false;
  } else if (StrCopy(why, 64, RefusalText(verdict.refusal)) < 0) {
    return false;
  }
  if (verdict.host)
    return StrFormat(line, capacity, L"%ls not installed: installed host executable %ls %ls", file,
                     installedHost, why) >= 0;
  return StrFormat(line, capacity, L"%ls not installed: %ls", file, why) >= 0;
}

}  // namespace vorq
