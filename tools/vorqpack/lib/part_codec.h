#pragma once

// The record forms of the families kept in parts as the publisher reads and
// writes them: the library's own decoders and encoders over whole files in
// memory, so that what the publisher checks is what the library writes.

#include <vector>

#include "inx/apex_format.h"
#include "inx/apexcfc_format.h"
#include "inx/sml_format.h"
#include "pack_bytes.h"

namespace vorq::pack {

// The plain records of an Apexcfc index, or false when it is none.
bool DecodeApexcfc(const Bytes& file, std::vector<ApexcfcRecord>* out);
// An Apexcfc index of the records in the given order, each record sealed with
// the CRC it carries (as a component patch writes it) or with the CRC of its
// stored form (as the signature merge writes a part).
Bytes EncodeApexcfc(std::vector<ApexcfcRecord> records, ApexcfcCrcMode mode);

// The records of an Apex client index, or false when it is none.
bool DecodeApexClient(const Bytes& file, std::vector<ApexRecord>* out);
// The client form of records in ascending (key, id) order.
Bytes EncodeApexClient(const std::vector<ApexRecord>& records);
// The records of an Apex server index (a step's new records), or false.
bool DecodeApexServer(const Bytes& file, std::vector<ApexRecord>* out);

// An SML index decoded in place: its entries find their data through their
// self-relative offsets.
struct SmlImage {
  Bytes bytes;
  SmlFileView view;
  // What an entry is, wherever it lies: its fields but the offset, and its data.
  static Bytes Content(SmlEntryRef e);
};
bool DecodeSml(const Bytes& file, SmlImage* out);
// The SML index of the entries in the given order, as the library writes it.
bool EncodeSml(const SmlEntryRef* entries, uint32_t count, Bytes* out);

}  // namespace vorq::pack
