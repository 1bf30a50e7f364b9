/*
 * Signs the MD5 digest of a byte list with an RSA key read from a PEM file; a failed step leaves
 * null for the later ones, so a single exit frees everything.
 */
#include "support/signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/md5.h"

namespace vorq::test {

Bytes SignWithTestKey(const Bytes& list) {
  const Bytes pem = ReadFileBytes(ProgramFolder() + L"\\testdata\\component\\test_key.pem");
  if (pem.empty()) return {};
  uint8_t digest[16];
  CMd5().DigestBuffer(list.data(), list.size(), digest);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
  EVP_PKEY_CTX* context = key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr;
  Bytes signature;
  size_t length = 0;
  // No digest type is set on the context, so the padding wraps the bare 16 bytes. The first sign
  // call only asks for a buffer size, and the second sets the real length.
  if (context && EVP_PKEY_sign_init(context) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_sign(context, nullptr, &length, digest, sizeof digest) == 1) {
    signature.resize(length);
    if (EVP_PKEY_sign(context, signature.data(), &length, digest, sizeof digest) == 1)
      signature.resize(length);
    else
      signature.clear();
  }
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(key);
  BIO_free(bio);
  return signature;
}

}  // namespace vorq::test
