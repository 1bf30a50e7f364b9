#pragma once

// Which program files from the update folder the safeguards may install:
// only a file whose Authenticode signature the system accepts and whose
// signer holds the same public key as the signer of the installed host
// executable, the product's own publisher. Free of any file access: the
// shell hands in what the trust provider found for both files.

#include <cstddef>
#include <cstdint>

#include "common/byte_view.h"

namespace vorq {

// Answers of the trust provider that say a file carries no signature at all
// (a program without one, or a file of no signable kind).
constexpr uint32_t kTrustNoSignature = 0x800B0100;     // TRUST_E_NOSIGNATURE
constexpr uint32_t kTrustSubjectUnknown = 0x800B0003;  // TRUST_E_SUBJECT_FORM_UNKNOWN

// What was found for one file.
struct SignerFinding {
  bool opened = false;  // the file could be opened and held
  uint32_t result = 0;  // the trust provider's answer, or the system error when not opened
  ByteView key;         // the signer's public key; only when result is 0
};

enum class ProgramRefusal {
  kNone,          // signed by our publisher: install it
  kUnreadable,    // the file could not be opened and held
  kUnsigned,      // it carries no signature
  kBadSignature,  // the provider refused the signature (altered file, chain, validity)
  kOtherSigner,   // a sound signature of another publisher
};

struct ProgramVerdict {
  ProgramRefusal refusal = ProgramRefusal::kNone;
  // The refusal is about the installed host executable: with no trusted key
  // of our own, no program file is installed at all.
  bool host = false;
  uint32_t code = 0;  // the provider's answer or the system error behind the refusal
};

ProgramVerdict JudgeProgramFile(const SignerFinding& installedHost, const SignerFinding& file);

// The log line of a refusal: "<file> not installed: <why>", the why naming
// the installed host executable when it is the host that is not trusted.
// False when the verdict is no refusal or the line does not fit.
bool FormatProgramRefusal(const ProgramVerdict& verdict, const wchar_t* file,
                          const wchar_t* installedHost, wchar_t* line, size_t capacity);

}  // namespace vorq
