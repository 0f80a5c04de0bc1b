// Throughput of member extraction: raw inflate straight into the caller's
// buffer (inflateZipEntry), and the whole readZipEntry path with the local
// header (inflating whole, and streaming), for a 4 MiB member held in
// memory, so the disk plays no part.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "zip/zip_builder.h"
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

// One deflated member "game.gb" whose data is the very stream that
// BM_InflateZipEntry inflates, so both paths work on the same bytes.
std::vector<unsigned char> makeArchive(const std::vector<unsigned char>& contents,
                                       const std::vector<unsigned char>& stream) {
  zipbuild::Member member = zipbuild::deflated("game.gb", contents);
  member.payload = stream;
  return zipbuild::archiveOf({member});
}

struct Fixture {
  std::vector<unsigned char> contents = makeContents();
  std::vector<unsigned char> stream = zipbuild::deflateRaw(contents, Z_DEFAULT_COMPRESSION);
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
    bool ok =
        inflateZipEntry(source, static_cast<uint32_t>(f.stream.size()), out.data(), kMemberSize, nullptr);
    closeZipSource(source);
    if (!ok) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
  state.counters["ratio"] = static_cast<double>(f.stream.size()) / kMemberSize;
}
BENCHMARK(BM_InflateZipEntry)->Unit(benchmark::kMillisecond);

// Open, walk to the member, read it: what choosing a member by name costs
// once the archive's bytes are at hand. The inflater is kept across reads,
// as a run keeps it; range 0 inflates whole where the build can, 1 streams.
void BM_ReadZipEntry(benchmark::State& state) {
  const Fixture& f = fixture();
  std::vector<unsigned char> out(kMemberSize);
  ZipInflater inflater(state.range(0) == 0 ? ZipInflater::Mode::kWhole : ZipInflater::Mode::kStreamOnly);
  for (auto _ : state) {
    ZipNotices notices;
    ZipArchiveHandle archive(openZipArchiveFromMemory(f.archive.data(), f.archive.size(), "b.zip", notices));
    const ZipEntry* entry = archive ? nextZipEntry(archive.get()) : nullptr;
    if (!entry || readZipEntry(archive.get(), entry, out.data(), &inflater) != kZipReadOk) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMemberSize);
}
BENCHMARK(BM_ReadZipEntry)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
