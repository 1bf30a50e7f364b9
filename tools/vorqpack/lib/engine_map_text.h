#pragma once

// A stored engine map described for a person: header, entries, and where each
// slot's folder lives.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorq::pack {

// The description of the bytes of an engine map file, also when they are
// damaged (the check that failed is named). UTF-8 texts are shown as stored.
std::string DescribeEngineMap(const uint8_t* data, size_t size, bool* valid = nullptr);

}  // namespace vorq::pack
