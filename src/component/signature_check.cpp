#include "component/signature_check.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "catalogue/update_index.h"
#include "common/md5.h"
#include "common/text.h"
#include "common/text_convert.h"
#include "component/component_list_format.h"
#include "component/signing_key.h"
#include "platform/file.h"

namespace vorq {
namespace {

// The signed payload is the bare MD5 digest of the list, nothing more.
constexpr size_t kSignedDigestLength = 16;
// Room for the payload of any key up to 16,384 bits.
constexpr size_t kPayloadCapacity = 2048;

struct OpenSslGuard {
  BIO* bio = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = nullptr;
  ~OpenSslGuard() {
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    BIO_free(bio);
    // A failed check leaves nothing behind in the thread's error queue.
    ERR_clear_error();
  }
};

}  // namespace

bool RsaRecoverSignedData(const uint8_t* signature, size_t signatureLength, const char* pemKey,
                          uint8_t* payload, size_t payloadCapacity, int* payloadLength) {
  if (!signature || !pemKey || !payload || !payloadLength) return false;
  *payloadLength = -1;
  // The library's own exit handler would stay registered with the process
  // after the DLL is unloaded and run into unmapped code at exit; the DLL
  // releases the library when it is unloaded instead (CryptoLibraryRelease).
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) return false;
  OpenSslGuard g;
  g.bio = BIO_new_mem_buf(pemKey, -1);
  if (!g.bio) return false;
  g.key = PEM_read_bio_PUBKEY(g.bio, nullptr, nullptr, nullptr);
  if (!g.key || !EVP_PKEY_is_a(g.key, "RSA")) return false;
  // The whole recovered block must fit, whatever it turns out to hold.
  int keySize = EVP_PKEY_get_size(g.key);
  if (keySize <= 0 || static_cast<size_t>(keySize) > payloadCapacity) return false;
  g.context = EVP_PKEY_CTX_new(g.key, nullptr);
  if (!g.context || EVP_PKEY_verify_recover_init(g.context) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(g.context, RSA_PKCS1_PADDING) <= 0)
    return false;
  size_t length = payloadCapacity;
  if (EVP_PKEY_verify_recover(g.context, payload, &length, signature, signatureLength) <= 0)
    return false;
  *payloadLength = static_cast<int>(length);
  return true;
}

bool VerifyComponentListSignature(const wchar_t* indexPath, const wchar_t* listPath,
                                  unsigned* status) {
  if (!indexPath || !listPath || !status) return false;
  *status = 0;
  std::vector<uint8_t> bytes;
  if (!platform::FileExists(indexPath) ||
      !platform::ReadWholeFile(indexPath, &bytes, kUpdateIndexFileLimit))
    return false;
  ByteView file(bytes.data(), bytes.size());
  ComponentSection section;
  ByteView bases, afterBases, signature;
  uint32_t baseCount = 0;
  // The section's checksum is proved before anything after the record is read.
  if (!LocateComponentRecord(file, &section) || !ComponentRecordChecksumMatches(file, section) ||
      !LocatePatchBases(section, &bases, &baseCount, &afterBases) ||
      !LocateSignature(afterBases, &signature))
    return false;
  uint8_t payload[kPayloadCapacity];
  int payloadLength = -1;
  if (!RsaRecoverSignedData(signature.data(), signature.size(), kUpdateSigningKeyPem, payload,
                            sizeof payload, &payloadLength) ||
      payloadLength != static_cast<int>(kSignedDigestLength))
    return false;
  char listAnsi[kPathCapacity];
  uint8_t digest[16];
  CMd5 md5;
  if (!WideToAnsi(listPath, listAnsi, sizeof listAnsi) || !md5.DigestFile(listAnsi, digest))
    return false;
  return std::memcmp(digest, payload, kSignedDigestLength) == 0;
}

void CryptoLibraryRelease() {
  OPENSSL_cleanup();
}

}  // namespace vorq
