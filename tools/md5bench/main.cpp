// md5bench [MiB]: digests one buffer (256 MiB unless told) with CMd5 and with
// OpenSSL's MD5 in the same run and prints both throughputs and their ratio.

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/md5.h"

namespace {

template <typename F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* name, const unsigned char* d, double mib, double s) {
  std::printf("%-8s ", name);
  for (int i = 0; i < 16; ++i) std::printf("%02x", d[i]);
  std::printf("  %8.1f MiB/s\n", mib / s);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  if (mib == 0) mib = 256;
  std::vector<unsigned char> data(mib << 20);
  uint32_t x = 0x12345678;
  for (auto& b : data) {
    x = x * 1664525 + 1013904223;
    b = static_cast<unsigned char>(x >> 24);
  }
  unsigned char own[16], ref[16];
  unsigned int refLength = 0;
  vorq::CMd5 md5;
  // Best of three each, alternating, so neither side gains from a warm cache.
  double ownBest = 1e30, refBest = 1e30;
  for (int round = 0; round < 3; ++round) {
    double s = Seconds([&] { md5.DigestBuffer(data.data(), data.size(), own); });
    if (s < ownBest) ownBest = s;
    s = Seconds([&] { EVP_Digest(data.data(), data.size(), ref, &refLength, EVP_md5(), nullptr); });
    if (s < refBest) refBest = s;
  }
  Print("CMd5", own, static_cast<double>(mib), ownBest);
  Print("OpenSSL", ref, static_cast<double>(mib), refBest);
  std::printf("ratio    %.3f (CMd5 / OpenSSL)\n", refBest / ownBest);
  std::printf("ROW|md5|%zu|%.2f|%.2f\n", mib, ownBest * 1000, refBest * 1000);
  if (std::memcmp(own, ref, 16) != 0) {
    std::printf("digests differ\n");
    return 1;
  }
  return 0;
}
