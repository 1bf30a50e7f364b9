#include "inx/inx_scramble.h"

namespace vorq {

void InxScramble(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = InxScrambleByte(data[i]);
}

void InxUnscramble(uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) data[i] = InxUnscrambleByte(data[i]);
}

uint32_t InxByteSum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

}  // namespace vorq
