/*
 * Judges a program file's signature and moves the file without letting go of it. HoldProgramFile
 * opens the file, SignerKeyOfFile runs the trust provider on that same handle and extracts the
 * signer's public key, and MoveHeldFile renames through the handle. The handle has to stay open
 * from the check to the move, or the bytes could change in between.
 */
#include "platform/signature.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

#include <cstring>
#include <cwchar>

namespace vorq::platform {

FileSigner SignerKeyOfFile(const File& file, const wchar_t* path) {
  FileSigner out;
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path;
  info.hFile = static_cast<HANDLE>(file.native());
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
  // The verify action also allocates state behind data.hWVTStateData, which the certificate lookup
  // below reads.
  out.result = static_cast<uint32_t>(WinVerifyTrust(noUser, &action, &data));
  if (out.result == 0) {
    // The signer's certificate as the provider verified it, not as a second
    // reading of the file would find it.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    DWORD size = 0;
    if (cert && cert->pCert && cert->pCert->pCertInfo) {
      CERT_PUBLIC_KEY_INFO* key = &cert->pCert->pCertInfo->SubjectPublicKeyInfo;
      // The first call only measures the encoding and the second writes it. The last resize trims
      // the key to the bytes written, or empties it when encoding failed.
      if (CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, nullptr,
                              &size) &&
          size > 0) {
        out.key.resize(size);
        if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr,
                                 out.key.data(), &size))
          size = 0;
        out.key.resize(size);
      }
    }
    // A result of 0 therefore comes only with a key that is not empty.
    if (out.key.empty()) out.result = static_cast<uint32_t>(TRUST_E_NO_SIGNER_CERT);
  }
  // Frees the provider's state, after a refused signature too. The signer and certificate pointers
  // lead into that state, so this must follow their last use.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noUser, &action, &data);
  return out;
}

bool HoldProgramFile(File* file, const wchar_t* path) {
  return file && file->Open(path, FileAccess::kRead, FileCreate::kOpenExisting, FileShare::kHold);
}

bool MoveHeldFile(File* file, const wchar_t* from, const wchar_t* to) {
  if (!file || !file->IsOpen() || !from || !to) return false;
  const size_t length = std::wcslen(to);
  // The structure already includes one character of FileName, so the zeroed buffer keeps a
  // terminator behind the name. FileNameLength leaves it out: 20 for a target of 10 characters.
  const size_t bytes = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  std::memcpy(rename->FileName, to, length * sizeof(wchar_t));
  if (SetFileInformationByHandle(static_cast<HANDLE>(file->native()), FileRenameInfo, rename,
                                 static_cast<DWORD>(bytes)))
    return true;
  // Only a target on another volume goes on to the copy; after another error, such as an existing
  // target, the file stays where it was.
  if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
  if (!CopyFileW(from, to, TRUE)) return false;
  // The hold denies deletion to this process as well, so it must end before DeleteFileW. The
  // caller's file is closed after this path but still open after a rename.
  file->Close();
  DeleteFileW(from);
  return true;
}

}  // namespace vorq::platform
