#include "zip/sevenzip_header.h"

#include <zlib.h>

#include <cstring>
#include <utility>

#ifdef VQ_HAVE_LZMA
#include <lzma.h>
#endif

#include "common/banned.h"

namespace {

constexpr unsigned char kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint64_t kSignatureHeaderSize = 32;

// Property ids of the header.
enum : uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

// Coder ids, as the bytes of the id read big-endian.
constexpr uint64_t kCopy = 0x00;
constexpr uint64_t kDelta = 0x03;
constexpr uint64_t kLzma2 = 0x21;
constexpr uint64_t kLzma = 0x030101;
constexpr uint64_t kPpmd = 0x030401;
constexpr uint64_t kBcj = 0x03030103;
constexpr uint64_t kArm = 0x03030501;
constexpr uint64_t kDeflate = 0x040108;
constexpr uint64_t kBzip2 = 0x040202;
// The methods a data folder may use for its members to be listed from the
// header: those libarchive decodes, so that a listing from the header says
// what reading the members would. Anything else (encryption, BCJ2's
// four-stream chains, rarer filters) is left to libarchive itself.
constexpr uint64_t kReadableMethods[] = {kCopy, kDelta, kLzma2, kLzma, kPpmd, kBcj, kArm, kDeflate, kBzip2};
constexpr size_t kMaxChain = 2;

// What one folder may hold, as 7-Zip itself limits it.
constexpr uint64_t kMaxCoders = 64;
constexpr uint64_t kMaxCoderStreams = 64;
// Members, folders, pack streams and substreams: a header listing more is
// left to libarchive, and the lists here stay a few MiB at most.
constexpr uint64_t kMaxItems = 65536;

// Windows attribute bits, and the Unix mode p7zip keeps in the high half.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeUnixMode = 0x8000;
constexpr uint32_t kModeType = 0170000;
constexpr uint32_t kModeRegular = 0100000;
constexpr uint32_t kModeDirectory = 0040000;

// A read position in a block of header bytes. Every read checks what is
// left first; a failed read leaves the position undefined, and the caller
// gives up.
class Cursor {
 public:
  Cursor(const unsigned char* data, size_t size) : at_(data), end_(data + size) {}

  size_t left() const { return static_cast<size_t>(end_ - at_); }
  const unsigned char* here() const { return at_; }

  bool byte(unsigned char& out) {
    if (at_ == end_) return false;
    out = *at_++;
    return true;
  }

  bool skip(uint64_t length) {
    if (length > left()) return false;
    at_ += length;
    return true;
  }

  bool uint32(uint32_t& out) {
    if (left() < 4) return false;
    out = static_cast<uint32_t>(at_[0]) | static_cast<uint32_t>(at_[1]) << 8 |
          static_cast<uint32_t>(at_[2]) << 16 | static_cast<uint32_t>(at_[3]) << 24;
    at_ += 4;
    return true;
  }

  // 7z's numbers: the leading one bits of the first byte count the bytes
  // that follow (little-endian), its remaining bits are the top of the
  // value. Eight bytes at most, so the value always fits.
  bool number(uint64_t& out) {
    unsigned char first = 0;
    if (!byte(first)) return false;
    uint64_t value = 0;
    unsigned mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        out = value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
        return true;
      }
      unsigned char next = 0;
      if (!byte(next)) return false;
      value |= static_cast<uint64_t>(next) << (8 * i);
      mask >>= 1;
    }
    out = value;
    return true;
  }

  // A count of items that each take at least one byte of what is left.
  bool count(uint64_t& out) { return number(out) && out <= kMaxItems && out <= left(); }

  // A vector of `count` bits, the first in the top bit of the first byte.
  bool bits(uint64_t count, std::vector<bool>& out) {
    const uint64_t bytes = (count + 7) / 8;
    if (bytes > left()) return false;
    out.assign(static_cast<size_t>(count), false);
    for (uint64_t i = 0; i < count; ++i) out[i] = (at_[i / 8] >> (7 - i % 8)) & 1;
    at_ += bytes;
    return true;
  }

  // A bit vector behind an "all defined" byte, as digests and attributes
  // have it.
  bool definedBits(uint64_t count, std::vector<bool>& out) {
    unsigned char allDefined = 0;
    if (!byte(allDefined)) return false;
    if (allDefined == 0) return bits(count, out);
    out.assign(static_cast<size_t>(count), true);
    return true;
  }

 private:
  const unsigned char* at_;
  const unsigned char* end_;
};

struct Coder {
  uint64_t method = 0;
  uint64_t inStreams = 1;
  uint64_t outStreams = 1;
  const unsigned char* properties = nullptr;
  size_t propertiesSize = 0;
};

struct Folder {
  std::vector<Coder> coders;
  uint64_t totalOut = 0;
  uint64_t packedStreams = 0;
  size_t mainOut = 0;  // the output stream bound to no coder: the folder's data
  uint64_t unpackSize = 0;
  bool crcDefined = false;
  uint32_t crc = 0;
  uint64_t substreams = 1;
};

struct Substream {
  uint64_t size = 0;
  bool crcDefined = false;
  uint32_t crc = 0;
};

struct StreamsInfo {
  uint64_t packPos = 0;
  std::vector<uint64_t> packSizes;
  std::vector<Folder> folders;
  std::vector<Substream> substreams;
};

bool readDigests(Cursor& in, uint64_t count, std::vector<bool>& defined, std::vector<uint32_t>& crcs) {
  if (!in.definedBits(count, defined)) return false;
  crcs.assign(static_cast<size_t>(count), 0);
  for (size_t i = 0; i < crcs.size(); ++i)
    if (defined[i] && !in.uint32(crcs[i])) return false;
  return true;
}

bool readPackInfo(Cursor& in, StreamsInfo& streams) {
  uint64_t count = 0;
  if (!in.number(streams.packPos) || !in.count(count)) return false;
  uint64_t id = 0;
  bool sized = count == 0;
  while (in.number(id) && id != kEnd) {
    if (id == kSize) {
      streams.packSizes.clear();
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        if (!in.number(size)) return false;
        streams.packSizes.push_back(size);
      }
      sized = true;
    } else if (id == kCrc) {
      std::vector<bool> defined;
      std::vector<uint32_t> crcs;
      if (!readDigests(in, count, defined, crcs)) return false;
    } else {
      return false;
    }
  }
  return id == kEnd && sized;
}

bool readCoder(Cursor& in, Coder& coder) {
  unsigned char flags = 0;
  if (!in.byte(flags)) return false;
  // 0x80 announced alternative methods, which no 7-Zip ever wrote; 0x40 is
  // reserved.
  const unsigned idSize = flags & 0x0F;
  if ((flags & 0xC0) != 0 || idSize > 8 || idSize > in.left()) return false;
  for (unsigned i = 0; i < idSize; ++i) coder.method = coder.method << 8 | in.here()[i];
  (void)in.skip(idSize);
  if (flags & 0x10) {
    if (!in.number(coder.inStreams) || !in.number(coder.outStreams)) return false;
    if (coder.inStreams == 0 || coder.outStreams == 0 || coder.inStreams > kMaxCoderStreams ||
        coder.outStreams > kMaxCoderStreams)
      return false;
  }
  if (flags & 0x20) {
    uint64_t size = 0;
    if (!in.number(size) || size > in.left()) return false;
    coder.properties = in.here();
    coder.propertiesSize = static_cast<size_t>(size);
    (void)in.skip(size);
  }
  return true;
}

bool readFolder(Cursor& in, Folder& folder) {
  uint64_t coders = 0;
  if (!in.number(coders) || coders == 0 || coders > kMaxCoders) return false;
  uint64_t totalIn = 0;
  for (uint64_t i = 0; i < coders; ++i) {
    Coder coder;
    if (!readCoder(in, coder)) return false;
    totalIn += coder.inStreams;
    folder.totalOut += coder.outStreams;
    folder.coders.push_back(coder);
  }
  if (totalIn > kMaxCoderStreams || folder.totalOut > kMaxCoderStreams) return false;
  // Every output but one feeds an input; the one left is the folder's.
  const uint64_t bindPairs = folder.totalOut - 1;
  if (bindPairs > totalIn) return false;
  std::vector<bool> inBound(static_cast<size_t>(totalIn), false);
  std::vector<bool> outBound(static_cast<size_t>(folder.totalOut), false);
  for (uint64_t i = 0; i < bindPairs; ++i) {
    uint64_t inIndex = 0, outIndex = 0;
    if (!in.number(inIndex) || !in.number(outIndex)) return false;
    if (inIndex >= totalIn || outIndex >= folder.totalOut || inBound[inIndex] || outBound[outIndex])
      return false;
    inBound[inIndex] = outBound[outIndex] = true;
  }
  for (size_t i = 0; i < outBound.size(); ++i)
    if (!outBound[i]) folder.mainOut = i;
  folder.packedStreams = totalIn - bindPairs;
  if (folder.packedStreams > 1) {
    for (uint64_t i = 0; i < folder.packedStreams; ++i) {
      uint64_t index = 0;
      if (!in.number(index) || index >= totalIn || inBound[index]) return false;
      inBound[index] = true;
    }
  }
  return true;
}

bool readUnpackInfo(Cursor& in, StreamsInfo& streams) {
  uint64_t id = 0, count = 0;
  unsigned char external = 0;
  if (!in.number(id) || id != kFolder || !in.count(count) || !in.byte(external) || external != 0)
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    Folder folder;
    if (!readFolder(in, folder)) return false;
    streams.folders.push_back(std::move(folder));
  }
  if (!in.number(id) || id != kCodersUnpackSize) return false;
  for (Folder& folder : streams.folders) {
    for (uint64_t out = 0; out < folder.totalOut; ++out) {
      uint64_t size = 0;
      if (!in.number(size)) return false;
      if (out == folder.mainOut) folder.unpackSize = size;
    }
  }
  while (in.number(id) && id != kEnd) {
    if (id != kCrc) return false;
    std::vector<bool> defined;
    std::vector<uint32_t> crcs;
    if (!readDigests(in, count, defined, crcs)) return false;
    for (size_t i = 0; i < streams.folders.size(); ++i) {
      streams.folders[i].crcDefined = defined[i];
      streams.folders[i].crc = crcs[i];
    }
  }
  return id == kEnd;
}

// Sizes and CRCs of the members packed in each folder. A folder holding one
// member may keep that member's CRC as its own instead.
bool readSubStreamsInfo(Cursor& in, StreamsInfo& streams) {
  uint64_t id = 0;
  if (!in.number(id)) return false;
  uint64_t total = 0;
  if (id == kNumUnpackStream) {
    for (Folder& folder : streams.folders) {
      if (!in.number(folder.substreams) || folder.substreams > kMaxItems - total) return false;
      total += folder.substreams;
    }
    if (!in.number(id)) return false;
  }
  const bool sized = id == kSize;
  for (const Folder& folder : streams.folders) {
    if (folder.substreams == 0) continue;
    // Only the last member's size is left out: it is what the others leave.
    uint64_t sum = 0;
    for (uint64_t i = 1; i < folder.substreams; ++i) {
      uint64_t size = 0;
      if (!sized || !in.number(size) || __builtin_add_overflow(sum, size, &sum)) return false;
      streams.substreams.push_back({size, false, 0});
    }
    if (sum > folder.unpackSize) return false;
    streams.substreams.push_back({folder.unpackSize - sum, false, 0});
  }
  if (sized && !in.number(id)) return false;

  uint64_t digests = 0;
  for (const Folder& folder : streams.folders)
    if (folder.substreams != 1 || !folder.crcDefined) digests += folder.substreams;
  std::vector<bool> defined(static_cast<size_t>(digests), false);
  std::vector<uint32_t> crcs(static_cast<size_t>(digests), 0);
  while (id != kEnd) {
    if (id != kCrc || !readDigests(in, digests, defined, crcs) || !in.number(id)) return false;
  }
  size_t next = 0, digest = 0;
  for (const Folder& folder : streams.folders) {
    if (folder.substreams == 1 && folder.crcDefined) {
      streams.substreams[next].crcDefined = true;
      streams.substreams[next++].crc = folder.crc;
      continue;
    }
    for (uint64_t i = 0; i < folder.substreams; ++i, ++digest, ++next) {
      streams.substreams[next].crcDefined = defined[digest];
      streams.substreams[next].crc = crcs[digest];
    }
  }
  return true;
}

// Pack info, folders and the members in them, in that order, each optional.
bool readStreamsInfo(Cursor& in, StreamsInfo& streams) {
  uint64_t id = 0;
  if (!in.number(id)) return false;
  if (id == kPackInfo) {
    if (!readPackInfo(in, streams) || !in.number(id)) return false;
  }
  if (id == kUnpackInfo) {
    if (!readUnpackInfo(in, streams) || !in.number(id)) return false;
  }
  if (id == kSubStreamsInfo) {
    if (!readSubStreamsInfo(in, streams) || !in.number(id)) return false;
  } else {
    for (const Folder& folder : streams.folders)
      streams.substreams.push_back({folder.unpackSize, folder.crcDefined, folder.crc});
  }
  if (id != kEnd) return false;
  // The folders take the pack streams in order, one or more each.
  uint64_t packed = 0;
  for (const Folder& folder : streams.folders) packed += folder.packedStreams;
  return packed == streams.packSizes.size() || streams.folders.empty();
}

bool methodsReadable(const StreamsInfo& streams) {
  for (const Folder& folder : streams.folders) {
    if (folder.coders.size() > kMaxChain) return false;
    for (const Coder& coder : folder.coders) {
      if (coder.inStreams != 1 || coder.outStreams != 1) return false;
      bool known = false;
      for (uint64_t method : kReadableMethods) known = known || coder.method == method;
      if (!known) return false;
    }
  }
  return true;
}

// One name of the list: UTF-16LE up to a zero unit, as UTF-8.
bool readName(Cursor& in, std::string& name) {
  for (;;) {
    if (in.left() < 2) return false;
    uint32_t unit = in.here()[0] | static_cast<uint32_t>(in.here()[1]) << 8;
    (void)in.skip(2);
    if (unit == 0) return true;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (in.left() < 2) return false;
      const uint32_t low = in.here()[0] | static_cast<uint32_t>(in.here()[1]) << 8;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      (void)in.skip(2);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    if (unit < 0x80) {
      name.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      name.push_back(static_cast<char>(0xC0 | unit >> 6));
      name.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit < 0x10000) {
      name.push_back(static_cast<char>(0xE0 | unit >> 12));
      name.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
      name.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      name.push_back(static_cast<char>(0xF0 | unit >> 18));
      name.push_back(static_cast<char>(0x80 | (unit >> 12 & 0x3F)));
      name.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
      name.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
}

struct FilesInfo {
  uint64_t count = 0;
  std::vector<bool> emptyStream, emptyFile, attributeDefined;
  std::vector<uint32_t> attributes;
  std::vector<std::string> names;
};

bool readFileProperty(uint64_t type, Cursor& in, FilesInfo& files) {
  switch (type) {
    case kEmptyStream: {
      if (!in.bits(files.count, files.emptyStream)) return false;
      files.emptyFile.assign(files.count, false);
      return true;
    }
    case kEmptyFile: {
      // Over the empty streams only, so those must be known first.
      uint64_t empty = 0;
      for (bool bit : files.emptyStream) empty += bit;
      std::vector<bool> bits;
      if (files.emptyStream.empty() || !in.bits(empty, bits)) return false;
      size_t next = 0;
      for (size_t i = 0; i < files.count; ++i)
        if (files.emptyStream[i]) files.emptyFile[i] = bits[next++];
      return true;
    }
    case kAnti:  // deletions in an update archive: nothing to list
      return false;
    case kName: {
      unsigned char external = 0;
      if (!in.byte(external) || external != 0) return false;
      files.names.assign(files.count, std::string());
      for (std::string& name : files.names)
        if (!readName(in, name)) return false;
      return in.left() == 0;
    }
    case kWinAttributes: {
      unsigned char external = 0;
      if (!in.definedBits(files.count, files.attributeDefined) || !in.byte(external) || external != 0)
        return false;
      files.attributes.assign(files.count, 0);
      for (size_t i = 0; i < files.count; ++i)
        if (files.attributeDefined[i] && !in.uint32(files.attributes[i])) return false;
      return true;
    }
    default:  // times, start positions, padding: nothing a listing needs
      return true;
  }
}

// Whether an entry is a file. Folders are entries without data that are not
// marked empty files; where the attributes disagree, or name a kind other
// than file or folder (a link, say), the header is left to libarchive.
bool entryIsFile(const FilesInfo& files, size_t i, bool& isFile) {
  const bool stream = files.emptyStream.empty() || !files.emptyStream[i];
  isFile = stream || files.emptyFile[i];
  if (files.attributeDefined.empty() || !files.attributeDefined[i]) return true;
  const uint32_t attributes = files.attributes[i];
  const bool folder = (attributes & kAttributeDirectory) != 0;
  if (folder == isFile) return false;
  if ((attributes & kAttributeUnixMode) == 0) return true;
  const uint32_t kind = (attributes >> 16) & kModeType;
  return kind == (isFile ? kModeRegular : kModeDirectory);
}

bool readFilesInfo(Cursor& in, const StreamsInfo& streams, SevenZipHeader& header) {
  FilesInfo files;
  if (!in.count(files.count)) return false;
  uint64_t type = 0;
  while (in.number(type) && type != kEnd) {
    uint64_t size = 0;
    if (!in.number(size) || size > in.left()) return false;
    Cursor property(in.here(), static_cast<size_t>(size));
    (void)in.skip(size);
    if (!readFileProperty(type, property, files)) return false;
  }
  if (type != kEnd || (files.count > 0 && files.names.size() != files.count)) return false;
  size_t substream = 0;
  header.members.reserve(files.count);
  for (size_t i = 0; i < files.count; ++i) {
    SevenZipMember member;
    member.name = std::move(files.names[i]);
    if (!entryIsFile(files, i, member.isFile)) return false;
    if (files.emptyStream.empty() || !files.emptyStream[i]) {
      if (substream >= streams.substreams.size()) return false;
      const Substream& data = streams.substreams[substream++];
      member.size = data.size;
      member.hasCrc = data.crcDefined;
      member.crc = data.crc;
    }
    header.members.push_back(std::move(member));
  }
  return substream == streams.substreams.size();
}

bool readArchiveProperties(Cursor& in) {
  uint64_t type = 0, size = 0;
  while (in.number(type)) {
    if (type == kEnd) return true;
    if (!in.number(size) || !in.skip(size)) return false;
  }
  return false;
}

// The header proper, from behind its kHeader id. `packedEnd` is where the
// header starts, relative to the end of the signature header: the packed
// data must lie before it.
bool readHeader(Cursor& in, uint64_t packedEnd, SevenZipHeader& header) {
  uint64_t id = 0;
  if (!in.number(id)) return false;
  if (id == kArchiveProperties) {
    if (!readArchiveProperties(in) || !in.number(id)) return false;
  }
  if (id == kAdditionalStreamsInfo) return false;
  StreamsInfo streams;
  if (id == kMainStreamsInfo) {
    if (!readStreamsInfo(in, streams) || !in.number(id)) return false;
    uint64_t end = streams.packPos;
    for (uint64_t size : streams.packSizes)
      if (__builtin_add_overflow(end, size, &end)) return false;
    if (end > packedEnd) return false;
  }
  if (id == kFilesInfo) {
    if (!readFilesInfo(in, streams, header) || !in.number(id)) return false;
  } else if (!streams.substreams.empty()) {
    return false;
  }
  header.methodsReadable = methodsReadable(streams);
  return id == kEnd;
}

uint32_t crcOf(const unsigned char* data, size_t size) {
  return static_cast<uint32_t>(crc32_z(0, data, size));
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

bool readAt(const ZipSource& source, uint64_t offset, std::vector<unsigned char>& out, uint64_t size) {
  out.resize(static_cast<size_t>(size));
  return size == 0 || (source.seek(source.handle, offset) && readZipBlock(source, out.data(), out.size()));
}

#ifdef VQ_HAVE_LZMA

struct LzmaStream {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~LzmaStream() { lzma_end(&stream); }
};

// Decodes an LZMA or LZMA2 stream of a known unpacked size. The dictionary
// the properties ask for is cut to that size: nothing can reach further
// back, and a lying header costs no more memory than its own data.
bool decodeLzma(const Coder& coder, const std::vector<unsigned char>& packed,
                std::vector<unsigned char>& out) {
  lzma_options_lzma options;
  std::memset(&options, 0, sizeof options);
  lzma_filter filters[2];
  uint64_t dictionary = 0;
  if (coder.method == kLzma) {
    if (coder.propertiesSize != 5 || coder.properties[0] >= 9 * 5 * 5) return false;
    const unsigned bits = coder.properties[0];
    options.lc = bits % 9;
    options.lp = bits / 9 % 5;
    options.pb = bits / 45;
    dictionary = le32(coder.properties + 1);
    filters[0].id = LZMA_FILTER_LZMA1;
  } else {
    if (coder.propertiesSize != 1 || coder.properties[0] > 40) return false;
    const unsigned bits = coder.properties[0];
    dictionary = bits == 40 ? 0xFFFFFFFFu : uint64_t{2u | (bits & 1u)} << (bits / 2 + 11);
    filters[0].id = LZMA_FILTER_LZMA2;
  }
  const uint64_t room = out.size() > LZMA_DICT_SIZE_MIN ? out.size() : LZMA_DICT_SIZE_MIN;
  options.dict_size = static_cast<uint32_t>(dictionary < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN
                                            : dictionary > room             ? room
                                                                            : dictionary);
  filters[0].options = &options;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  LzmaStream decoder;
  if (lzma_raw_decoder(&decoder.stream, filters) != LZMA_OK) return false;
  decoder.stream.next_in = packed.data();
  decoder.stream.avail_in = packed.size();
  decoder.stream.next_out = out.data();
  decoder.stream.avail_out = out.size();
  // Done once the stated size is out: an LZMA stream in 7z need not carry
  // an end mark. Every round makes progress or ends.
  while (decoder.stream.avail_out > 0) {
    const size_t before = decoder.stream.avail_in + decoder.stream.avail_out;
    const lzma_ret code = lzma_code(&decoder.stream, LZMA_FINISH);
    if (code != LZMA_OK || decoder.stream.avail_in + decoder.stream.avail_out == before) break;
  }
  return decoder.stream.avail_out == 0;
}

#endif

// An encoded header: the streams info of one folder whose data is the
// header, packed with LZMA or LZMA2.
bool decodeHeader(const ZipSource& source, Cursor& in, uint64_t fileSize, std::vector<unsigned char>& out,
                  std::string& reason) {
  StreamsInfo streams;
  reason = "damaged header";
  if (!readStreamsInfo(in, streams)) return false;
  if (streams.folders.size() != 1 || streams.packSizes.size() != 1) return false;
  const Folder& folder = streams.folders[0];
  const Coder& coder = folder.coders[0];
  reason = "unsupported header";
  if (folder.coders.size() != 1 || coder.inStreams != 1 || coder.outStreams != 1 ||
      (coder.method != kLzma && coder.method != kLzma2))
    return false;
  if (!sevenZipHeaderDecodes()) return false;
  reason = "header too large";
  const uint64_t packedSize = streams.packSizes[0];
  if (packedSize > kSevenZipHeaderCap || folder.unpackSize > kSevenZipHeaderCap) return false;
  reason = "damaged header";
  const uint64_t room = fileSize - kSignatureHeaderSize;
  if (streams.packPos > room || packedSize > room - streams.packPos || folder.unpackSize == 0) return false;
  std::vector<unsigned char> packed;
  if (!readAt(source, kSignatureHeaderSize + streams.packPos, packed, packedSize)) return false;
  out.assign(static_cast<size_t>(folder.unpackSize), 0);
#ifdef VQ_HAVE_LZMA
  if (!decodeLzma(coder, packed, out)) return false;
#endif
  reason = "header CRC mismatch";
  return !folder.crcDefined || crcOf(out.data(), out.size()) == folder.crc;
}

}  // namespace

bool sevenZipHeaderDecodes() {
#ifdef VQ_HAVE_LZMA
  return true;
#else
  return false;
#endif
}

bool readSevenZipHeader(const ZipSource& source, SevenZipHeader& header, std::string& reason) {
  header = SevenZipHeader();
  reason = "not a 7z archive";
  if (!source.seekEnd(source.handle)) return false;
  const int64_t end = source.tell(source.handle);
  if (end < static_cast<int64_t>(kSignatureHeaderSize)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(end);
  std::vector<unsigned char> bytes;
  if (!readAt(source, 0, bytes, kSignatureHeaderSize) || std::memcmp(bytes.data(), kSignature, 6) != 0)
    return false;
  reason = "damaged header";
  if (bytes[6] != 0 || crcOf(bytes.data() + 12, 20) != le32(bytes.data() + 8)) return false;
  const uint64_t offset = le64(bytes.data() + 12);
  const uint64_t size = le64(bytes.data() + 20);
  const uint32_t crc = le32(bytes.data() + 28);
  // An archive of nothing has no header at all; libarchive is left to say
  // what that means.
  if (size == 0) return false;
  const uint64_t room = fileSize - kSignatureHeaderSize;
  if (offset > room || size > room - offset) return false;
  reason = "header too large";
  if (size > kSevenZipHeaderCap) return false;
  reason = "damaged header";
  if (!readAt(source, kSignatureHeaderSize + offset, bytes, size) || crcOf(bytes.data(), bytes.size()) != crc)
    return false;

  Cursor in(bytes.data(), bytes.size());
  uint64_t id = 0;
  if (!in.number(id)) return false;
  std::vector<unsigned char> decoded;
  if (id == kEncodedHeader) {
    if (!decodeHeader(source, in, fileSize, decoded, reason)) return false;
    bytes = std::vector<unsigned char>();
    in = Cursor(decoded.data(), decoded.size());
    reason = "damaged header";
    // One level only: a header encoded twice is no header 7-Zip writes.
    if (!in.number(id)) return false;
  }
  if (id != kHeader || !readHeader(in, offset, header)) {
    header = SevenZipHeader();
    return false;
  }
  reason.clear();
  return true;
}
