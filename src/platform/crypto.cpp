/*
 * Computes an MD5 digest through the Windows CryptoAPI: Open once, Add as often as needed, then
 * Value.
 */
#include "platform/crypto.h"

#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

namespace vorq::platform {

SystemMd5::~SystemMd5() {
  if (hash_) CryptDestroyHash(static_cast<HCRYPTHASH>(hash_));
  if (provider_) CryptReleaseContext(static_cast<HCRYPTPROV>(provider_), 0);
}

bool SystemMd5::Open() {
  if (provider_) return false;
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
    return false;
  // Stored before the hash is created, so the destructor releases the context even when that next
  // step fails.
  provider_ = provider;
  HCRYPTHASH hash = 0;
  if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) return false;
  hash_ = hash;
  return true;
}

bool SystemMd5::Add(const void* data, size_t size) {
  if (!hash_ || size > 0xFFFFFFFFu) return false;
  return CryptHashData(static_cast<HCRYPTHASH>(hash_), static_cast<const BYTE*>(data),
                       static_cast<DWORD>(size), 0) != FALSE;
}

// Asking for the value finishes the hash, so CryptHashData refuses later data and Add then returns
// false.
bool SystemMd5::Value(uint8_t digest[16]) {
  if (!hash_ || !digest) return false;
  DWORD size = 16;
  return CryptGetHashParam(static_cast<HCRYPTHASH>(hash_), HP_HASHVAL, digest, &size, 0) &&
         size == 16;
}

}  // namespace vorq::platform
