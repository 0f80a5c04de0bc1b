// A byte-level 7z writer for tests: members stored with the copy method (one
// folder for all, or one each), the header plain or packed with LZMA or
// LZMA2 (through liblzma, when the build has it), and the lies a damaged or
// hostile header can tell about its counts and sizes. libarchive reads what
// it writes, so the same archives drive the listing and libarchive's walk.
#pragma once

#ifdef VQ_HAVE_LZMA
#include <lzma.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace szbuild {

enum class Kind { kFile, kEmptyFile, kFolder };
enum class Coding { kPlain, kLzma, kLzma2 };

struct Entry {
  std::string name;
  Bytes data;  // a file's; empty files and folders have none
  Kind kind = Kind::kFile;
};

inline Entry file(std::string name, Bytes data) { return {std::move(name), std::move(data), Kind::kFile}; }
inline Entry emptyFile(std::string name) { return {std::move(name), {}, Kind::kEmptyFile}; }
inline Entry folder(std::string name) { return {std::move(name), {}, Kind::kFolder}; }

struct Archive {
  std::vector<Entry> entries;
  bool solid = true;  // one folder for every member's data (CRCs in the substreams), or one each
  Coding coding = Coding::kPlain;
  // Lies, each added to the number the header would state.
  uint64_t extraFiles = 0;         // the file count
  uint64_t extraUnpack = 0;        // the first folder's unpacked size
  uint64_t extraPack = 0;          // the first pack stream's size
  uint64_t extraHeaderUnpack = 0;  // the encoded header's unpacked size
  bool wrongHeaderCrc = false;     // the encoded header's CRC
};

inline void putNumber(Bytes& out, uint64_t value) {
  // The shortest form: n extra bytes take n leading one bits of the first.
  int extra = 0;
  while (extra < 8 && value >= (uint64_t{1} << (7 * (extra + 1)))) ++extra;
  if (extra == 8) {
    out.push_back(0xFF);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    return;
  }
  const unsigned ones = (0xFF00u >> extra) & 0xFFu;
  out.push_back(static_cast<unsigned char>(ones | (value >> (8 * extra))));
  for (int i = 0; i < extra; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

inline void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void put64(Bytes& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

inline void putBits(Bytes& out, const std::vector<bool>& bits) {
  Bytes packed((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) packed[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
  out.insert(out.end(), packed.begin(), packed.end());
}

inline void putProperty(Bytes& out, unsigned char id, const Bytes& body) {
  out.push_back(id);
  putNumber(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
}

// The header for entries whose data lies from offset 0 on, in entry order.
inline Bytes plainHeader(const Archive& a) {
  std::vector<const Entry*> withData;
  for (const Entry& e : a.entries)
    if (e.kind == Kind::kFile) withData.push_back(&e);
  Bytes h = {0x01};  // kHeader
  if (!withData.empty()) {
    const size_t folders = a.solid ? 1 : withData.size();
    h.push_back(0x04);  // kMainStreamsInfo
    h.push_back(0x06);  // kPackInfo
    putNumber(h, 0);
    putNumber(h, folders);
    h.push_back(0x09);
    uint64_t total = 0;
    for (const Entry* e : withData) total += e->data.size();
    for (size_t i = 0; i < folders; ++i)
      putNumber(h, (a.solid ? total : withData[i]->data.size()) + (i == 0 ? a.extraPack : 0));
    h.push_back(0x00);
    h.push_back(0x07);  // kUnpackInfo
    h.push_back(0x0B);
    putNumber(h, folders);
    h.push_back(0x00);  // not external
    for (size_t i = 0; i < folders; ++i) {
      putNumber(h, 1);    // one coder
      h.push_back(0x01);  // an id of one byte, simple, no properties
      h.push_back(0x00);  // copy
    }
    h.push_back(0x0C);
    for (size_t i = 0; i < folders; ++i)
      putNumber(h, (a.solid ? total : withData[i]->data.size()) + (i == 0 ? a.extraUnpack : 0));
    if (!a.solid) {  // each folder's CRC is its member's
      h.push_back(0x0A);
      h.push_back(0x01);
      for (const Entry* e : withData) put32(h, crcOf(e->data));
    }
    h.push_back(0x00);
    if (a.solid) {
      h.push_back(0x08);  // kSubStreamsInfo
      h.push_back(0x0D);
      putNumber(h, withData.size());
      h.push_back(0x09);
      for (size_t i = 0; i + 1 < withData.size(); ++i) putNumber(h, withData[i]->data.size());
      h.push_back(0x0A);
      h.push_back(0x01);
      for (const Entry* e : withData) put32(h, crcOf(e->data));
      h.push_back(0x00);
    }
    h.push_back(0x00);
  }
  h.push_back(0x05);  // kFilesInfo
  putNumber(h, a.entries.size() + a.extraFiles);
  std::vector<bool> emptyStream, emptyFile;
  for (const Entry& e : a.entries) {
    emptyStream.push_back(e.kind != Kind::kFile);
    if (e.kind != Kind::kFile) emptyFile.push_back(e.kind == Kind::kEmptyFile);
  }
  if (!emptyFile.empty()) {
    Bytes bits;
    putBits(bits, emptyStream);
    putProperty(h, 0x0E, bits);
    bits.clear();
    putBits(bits, emptyFile);
    putProperty(h, 0x0F, bits);
  }
  Bytes names = {0x00};
  for (const Entry& e : a.entries) {
    for (unsigned char c : e.name) names.insert(names.end(), {c, 0});  // ASCII names only
    names.insert(names.end(), {0, 0});
  }
  putProperty(h, 0x11, names);
  putProperty(h, 0x19, Bytes(3, 0));  // padding, as 7-Zip aligns the times behind it
  Bytes times = {0x01, 0x00};
  for (size_t i = 0; i < a.entries.size(); ++i) put64(times, 0x01D0000000000000ull);
  putProperty(h, 0x14, times);
  Bytes attributes = {0x01, 0x00};
  for (const Entry& e : a.entries) put32(attributes, e.kind == Kind::kFolder ? 0x10 : 0x20);
  putProperty(h, 0x15, attributes);
  h.push_back(0x00);
  h.push_back(0x00);
  return h;
}

#ifdef VQ_HAVE_LZMA
// The header packed with liblzma, and the coder's id and properties.
inline bool packHeader(const Bytes& header, Coding coding, Bytes& packed, Bytes& coder) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 1)) return false;
  options.dict_size = 1u << 16;
  lzma_filter filters[2] = {{coding == Coding::kLzma ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &options},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  packed.assign(header.size() * 2 + 1024, 0);
  size_t used = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, header.data(), header.size(), packed.data(), &used,
                             packed.size()) != LZMA_OK)
    return false;
  packed.resize(used);
  if (coding == Coding::kLzma) {
    coder = {0x23, 0x03, 0x01, 0x01, 0x05};  // id of three bytes, with properties
    coder.push_back(static_cast<unsigned char>((options.pb * 5 + options.lp) * 9 + options.lc));
    put32(coder, options.dict_size);
  } else {
    coder = {0x21, 0x21, 0x01, 0x08};  // dictionary (2 | 0) << (8 / 2 + 11) = 64 KiB
  }
  return true;
}
#endif

inline void putSignatureHeader(Bytes& out, uint64_t offset, const Bytes& next) {
  Bytes tail;
  put64(tail, offset);
  put64(tail, next.size());
  put32(tail, crcOf(next));
  out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  put32(out, crcOf(tail));
  out.insert(out.end(), tail.begin(), tail.end());
}

// The whole archive; empty when the header could not be packed (a build
// without liblzma asked for a packed one).
inline Bytes build(const Archive& a) {
  Bytes data;
  for (const Entry& e : a.entries) data.insert(data.end(), e.data.begin(), e.data.end());
  Bytes next = plainHeader(a);
  if (a.coding != Coding::kPlain) {
#ifdef VQ_HAVE_LZMA
    Bytes packed, coder;
    if (!packHeader(next, a.coding, packed, coder)) return {};
    Bytes encoded = {0x17, 0x06};  // kEncodedHeader, kPackInfo
    putNumber(encoded, data.size());
    encoded.insert(encoded.end(), {0x01, 0x09});
    putNumber(encoded, packed.size());
    encoded.insert(encoded.end(), {0x00, 0x07, 0x0B, 0x01, 0x00, 0x01});
    encoded.insert(encoded.end(), coder.begin(), coder.end());
    encoded.push_back(0x0C);
    putNumber(encoded, next.size() + a.extraHeaderUnpack);
    encoded.insert(encoded.end(), {0x0A, 0x01});
    put32(encoded, crcOf(next) ^ (a.wrongHeaderCrc ? 1u : 0u));
    encoded.insert(encoded.end(), {0x00, 0x00});
    data.insert(data.end(), packed.begin(), packed.end());
    next = encoded;
#else
    return {};
#endif
  }
  Bytes out;
  putSignatureHeader(out, data.size(), next);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), next.begin(), next.end());
  return out;
}

}  // namespace szbuild
