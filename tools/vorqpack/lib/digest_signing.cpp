/*
 * Loads an RSA private key from PEM bytes and signs 16-byte digests with it through OpenSSL. The
 * constructor either takes ownership of a key or throws, so Sign has no null key to handle. Each
 * signature uses a context of its own.
 */
#include "digest_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace vorq::pack {

DigestSigningKey::DigestSigningKey(const Bytes& pem) : key_(nullptr) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) throw std::runtime_error("out of memory reading the signing key");
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    // The destructor does not run after a throwing constructor, so the key is freed here. Freeing
    // null is allowed, which covers an unreadable PEM.
    EVP_PKEY_free(key);
    throw std::runtime_error("the signing key is not an unencrypted PEM RSA private key");
  }
  key_ = key;
}

DigestSigningKey::~DigestSigningKey() {
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

Bytes DigestSigningKey::Sign(const uint8_t* digest) const {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key_), nullptr), EVP_PKEY_CTX_free);
  size_t length = 0;
  // No signature digest is set: the 16 bytes are padded and signed as they
  // are, without a DigestInfo around them.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, 16) <= 0)
    throw std::runtime_error("the digest cannot be signed with this key");
  // The call above only reported the size needed; the next one sets the actual length.
  Bytes signature(length);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest, 16) <= 0)
    throw std::runtime_error("signing the digest failed");
  signature.resize(length);
  return signature;
}

}  // namespace vorq::pack
