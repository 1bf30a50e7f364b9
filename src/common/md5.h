#pragma once

// MD5 digests of buffers and files, and the fingerprints of written index
// files.

#include <cstddef>
#include <cstdint>

namespace vorq {

struct Md5Context {
  uint32_t countLow;
  uint32_t countHigh;
  uint8_t digest[16];
  uint8_t buffer[64];
  uint32_t state[4];
};

class IMd5 {
 public:
  virtual int DigestFile(const char* path, uint8_t* digest) = 0;
  virtual int DigestBuffer(const void* data, size_t length, uint8_t* digest) = 0;
  virtual int MatchFile(const char* path, const uint8_t* digest, int* match) = 0;
  virtual int MatchBuffer(const void* data, size_t length, const uint8_t* digest, int* match) = 0;
  virtual int Init(Md5Context* context) = 0;
  virtual int Update(Md5Context* context, const void* data, size_t length) = 0;
  virtual int Final(Md5Context* context) = 0;
  virtual int Transform(const uint32_t* block, uint32_t* state) = 0;

 protected:
  ~IMd5() = default;
};

// The published MD5 (RFC 1321). No data members: the working state is the
// caller's Md5Context. Every operation returns 1, or 0 for a null argument or
// a file that cannot be read.
class CMd5 final : public IMd5 {
 public:
  int DigestFile(const char* path, uint8_t* digest) override;
  int DigestBuffer(const void* data, size_t length, uint8_t* digest) override;
  int MatchFile(const char* path, const uint8_t* digest, int* match) override;
  int MatchBuffer(const void* data, size_t length, const uint8_t* digest, int* match) override;
  int Init(Md5Context* context) override;
  int Update(Md5Context* context, const void* data, size_t length) override;
  int Final(Md5Context* context) override;
  int Transform(const uint32_t* block, uint32_t* state) override;
};

// The file digest of the component check and the fingerprints: the system
// digest service first, CMd5 as the fall-back.
bool FileMd5(const char* path, uint8_t digest[16]);
// Records a written file's length and digest in the fingerprint file.
bool RecordFingerprint(const wchar_t* path);
// The same with the length and digest already known: taken from the bytes a
// writer's proof read back, so the file is not read again.
bool RecordFingerprintOf(const wchar_t* path, uint64_t length, const uint8_t* digest);
// The fingerprint of the file at `path`, recorded under the name of
// `finalPath`: a file proved under its temporary name before it is moved.
bool RecordFingerprintAs(const wchar_t* path, const wchar_t* finalPath);

}  // namespace vorq
