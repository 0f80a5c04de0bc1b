// Throughput of member extraction: raw inflate straight into the caller's
// buffer (inflateZipEntry), and the whole readZipEntry path with the local
// header, for a 4 MiB member held in memory, so the disk plays no part.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "zip/zip_extract.h"
#include "zip/zip_reader.h"
#include "zip/zip_source.h"

namespace {

constexpr uint32_t kMemberSize = 4u << 20;

// Something like a cartridge image: stretches of code-like noise between
// runs of padding, so deflate finds both literals and long matches.
std::vector<unsigned char> makeContents() {
  std::vector<unsigned char> out(kMemberSize);
  uint32_t state = 12345;
  for (size_t i = 0; i < out.size(); ++i) {
    bool padding = (i / 65536) % 4 == 3;
    state = state * 1103515245u + 12345u;
    out[i] = padding ? 0xFF : static_cast<unsigned char>((state >> 16) % 48);
  }
  return out;
}

std::vector<unsigned char> deflateRaw(const std::vector<unsigned char>& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void put16(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One deflated member "game.gb" in a minimal archive.
std::vector<unsigned char> makeArchive(const std::vector<unsigned char>& contents,
                                       const std::vector<unsigned char>& stream) {
  const uint32_t crc = static_cast<uint32_t>(crc32(0, contents.data(), static_cast<uInt>(contents.size())));
  std::vector<unsigned char> out;
  auto header = [&](bool central) {
    put32(out, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(out, 20);
    put16(out, 20);
    put16(out, 0);
    put16(out, 8);
    put32(out, 0);
    put32(out, crc);
    put32(out, static_cast<uint32_t>(stream.size()));
    put32(out, static_cast<uint32_t>(contents.size()));
    put16(out, 7);
    put16(out, 0);
    if (central) {
      for (int i = 0; i < 5; ++i) put16(out, 0);  // comment, disk, both attributes
      put32(out, 0);                              // local header offset
    }
    const char* name = "game.gb";
    out.insert(out.end(), name, name + 7);
  };
  header(false);
  out.insert(out.end(), stream.begin(), stream.end());
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  header(true);
  const uint32_t directorySize = static_cast<uint32_t>(out.size()) - directoryOffset;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, directorySize);
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

struct Fixture {
  std::vector<unsigned char> contents = makeContents();
  std::vector<unsigned char> stream = deflateRaw(contents);
  std::vector<unsigned char> archive = makeArchive(contents, stream);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_InflateZipEntry(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<unsigned char> out(kMemberSize);
  for (auto _ : state) {
    ZipSource source;
    if (!openMemorySource(f.stream.data(), f.stream.size(), source)) state.SkipWithError("no memory");
    bool ok = inflateZipEntry(source, static_cast<uint32_t>(f.stream.size()), out.data(), kMemberSize);
    closeZipSource(source);
    if (!ok) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
  state.counters["ratio"] = static_cast<double>(f.stream.size()) / kMemberSize;
}
BENCHMARK(BM_InflateZipEntry)->Unit(benchmark::kMillisecond);

// Open, walk to the member, read it: what choosing a member by name costs
// once the archive's bytes are at hand.
void BM_ReadZipEntry(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<unsigned char> out(kMemberSize);
  for (auto _ : state) {
    ZipArchiveHandle archive(openZipArchiveFromMemory(f.archive.data(), f.archive.size(), "b.zip"));
    const ZipEntry* entry = archive ? nextZipEntry(archive.get()) : nullptr;
    if (!entry || readZipEntry(archive.get(), entry, out.data()) != kZipReadOk) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
}
BENCHMARK(BM_ReadZipEntry)->Unit(benchmark::kMillisecond);

// zlib's one-call inflate over the same stream: the floor for any reader.
void BM_ZlibUncompressBaseline(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<unsigned char> out(kMemberSize);
  for (auto _ : state) {
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = const_cast<unsigned char*>(f.stream.data());
    stream.avail_in = static_cast<uInt>(f.stream.size());
    stream.next_out = out.data();
    stream.avail_out = kMemberSize;
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&stream);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
}
BENCHMARK(BM_ZlibUncompressBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
