// A byte-level ZIP writer for tests: well-formed archives with stored and
// deflated members, and every kind of lie a broken or hostile archive can
// tell (counts, offsets, sizes, methods, versions, name lengths, comments).
// Header-only and calling nothing outside zlib, so that the tests and the
// benchmarks share it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace zipbuild {

inline void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

inline void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline void putBytes(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void putText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Raw deflate (no zlib header or trailer), as ZIP members carry it.
inline Bytes deflateRaw(const Bytes& data, int level = 6) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Member {
  std::string name;
  Bytes data;                    // the contents, before compression
  uint16_t method = 0;           // 8 deflates data; any other value stores it as is
  std::optional<Bytes> payload;  // written instead of the encoded data
  std::optional<uint32_t> crc;
  std::optional<uint32_t> compressedSize;
  std::optional<uint32_t> uncompressedSize;
  std::optional<uint32_t> localHeaderOffset;
  std::optional<uint16_t> nameLength;  // in the directory only
  uint8_t versionNeeded = 20;
  uint8_t hostSystemNeeded = 0;
  uint16_t diskNumberStart = 0;
  uint16_t flags = 0;
  Bytes extra;       // directory copy
  Bytes localExtra;  // local header copy
  std::string comment;
};

struct Layout {
  std::vector<Member> members;
  Bytes prefix;  // before the first local header
  std::string comment;
  std::optional<uint16_t> diskNumber;
  std::optional<uint16_t> centralDirectoryDisk;
  std::optional<uint16_t> entriesOnDisk;
  std::optional<uint16_t> totalEntries;
  std::optional<uint32_t> centralDirectorySize;
  std::optional<uint32_t> centralDirectoryOffset;
  std::optional<uint16_t> commentLength;
  Bytes trailer;  // after the comment
};

inline Member memberOf(const std::string& name, const Bytes& data, uint16_t method, uint8_t versionNeeded) {
  Member m;
  m.name = name;
  m.data = data;
  m.method = method;
  m.versionNeeded = versionNeeded;
  return m;
}

inline Member stored(const std::string& name, const Bytes& data) { return memberOf(name, data, 0, 10); }
inline Member deflated(const std::string& name, const Bytes& data) { return memberOf(name, data, 8, 20); }

// Makes `base` with one change applied, for tables of damaged members.
template <typename Change>
std::function<Member()> memberWith(Member base, Change change) {
  return [base = std::move(base), change] {
    Member m = base;
    change(m);
    return m;
  };
}

// The CRC a header states: the member's own unless it is made to lie.
inline uint32_t statedCrc(const Member& m) {
  return m.crc ? *m.crc : static_cast<uint32_t>(crc32_z(0, m.data.data(), m.data.size()));
}

inline Bytes encodedData(const Member& m) {
  if (m.payload) return *m.payload;
  return m.method == 8 ? deflateRaw(m.data) : m.data;
}

inline Bytes build(const Layout& layout) {
  Bytes out = layout.prefix;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> compressedSizes;
  for (const Member& m : layout.members) {
    Bytes body = encodedData(m);
    offsets.push_back(static_cast<uint32_t>(out.size()));
    compressedSizes.push_back(static_cast<uint32_t>(body.size()));
    put32(out, 0x04034b50);
    put16(out, m.versionNeeded | (m.hostSystemNeeded << 8));
    put16(out, m.flags);
    put16(out, m.method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date
    put32(out, statedCrc(m));
    put32(out, m.compressedSize ? *m.compressedSize : static_cast<uint32_t>(body.size()));
    put32(out, m.uncompressedSize ? *m.uncompressedSize : static_cast<uint32_t>(m.data.size()));
    put16(out, static_cast<uint32_t>(m.name.size()));
    put16(out, static_cast<uint32_t>(m.localExtra.size()));
    putText(out, m.name);
    putBytes(out, m.localExtra);
    putBytes(out, body);
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < layout.members.size(); ++i) {
    const Member& m = layout.members[i];
    put32(out, 0x02014b50);
    put16(out, 20 | (3 << 8));  // made by 2.0 on Unix
    put16(out, m.versionNeeded | (m.hostSystemNeeded << 8));
    put16(out, m.flags);
    put16(out, m.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, statedCrc(m));
    put32(out, m.compressedSize ? *m.compressedSize : compressedSizes[i]);
    put32(out, m.uncompressedSize ? *m.uncompressedSize : static_cast<uint32_t>(m.data.size()));
    put16(out, m.nameLength ? *m.nameLength : static_cast<uint32_t>(m.name.size()));
    put16(out, static_cast<uint32_t>(m.extra.size()));
    put16(out, static_cast<uint32_t>(m.comment.size()));
    put16(out, m.diskNumberStart);
    put16(out, 0);
    put32(out, 0);
    put32(out, m.localHeaderOffset ? *m.localHeaderOffset : offsets[i]);
    putText(out, m.name);
    putBytes(out, m.extra);
    putText(out, m.comment);
  }
  const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directoryOffset;
  const uint16_t count = static_cast<uint16_t>(layout.members.size());
  put32(out, 0x06054b50);
  put16(out, layout.diskNumber.value_or(0));
  put16(out, layout.centralDirectoryDisk.value_or(0));
  put16(out, layout.entriesOnDisk.value_or(count));
  put16(out, layout.totalEntries.value_or(count));
  put32(out, layout.centralDirectorySize.value_or(directorySize));
  put32(out, layout.centralDirectoryOffset.value_or(directoryOffset));
  put16(out, layout.commentLength.value_or(static_cast<uint16_t>(layout.comment.size())));
  putText(out, layout.comment);
  putBytes(out, layout.trailer);
  return out;
}

// A well-formed archive of these members and nothing else.
inline Bytes archiveOf(std::vector<Member> members) {
  Layout layout;
  layout.members = std::move(members);
  return build(layout);
}

// Offset of the end record in an archive built without a trailer.
inline size_t endRecordOffset(const Bytes& archive, const Layout& layout) {
  return archive.size() - layout.trailer.size() - layout.comment.size() - 22;
}

}  // namespace zipbuild
