// Whole-buffer deflate with libdeflate, and the CRC-32 of entry data. libdeflate
// deflates about twice as fast as zlib at the same level and ratio, and its CRC-32 is
// several times faster; it cannot stream, so files too large for one buffer go through
// zlib instead (ZipWriterEntry.cpp).

#include <libdeflate.h>

#include <algorithm>
#include <array>

#include "zip/ZipWriterInternal.h"

namespace qb::zipfmt {

namespace {

// The probe that tells data not worth deflating: a few slices are deflated at the
// fastest level, and when none of them saves at least this share the entry is stored.
constexpr std::size_t kProbeSlice = 16 * 1024;
constexpr std::size_t kProbeMinimumSize = 4 * kProbeSlice;
constexpr std::size_t kProbeSavingPercent = 3;

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

WholeDeflater::WholeDeflater(int level)
    : compressor_(libdeflate_alloc_compressor(level)), probe_(libdeflate_alloc_compressor(1)) {}

WholeDeflater::~WholeDeflater() {
    libdeflate_free_compressor(compressor_);
    libdeflate_free_compressor(probe_);
}

bool WholeDeflater::LooksIncompressible(const unsigned char* data, std::size_t size) {
    if (size < kProbeMinimumSize) return false;
    std::array<unsigned char, kProbeSlice> out;
    const std::size_t budget = kProbeSlice * (100 - kProbeSavingPercent) / 100;
    for (std::size_t offset : {std::size_t{0}, size / 2 - kProbeSlice / 2, size - kProbeSlice}) {
        // 0: the slice did not fit into the budget, so it did not shrink enough.
        if (libdeflate_deflate_compress(probe_, data + offset, kProbeSlice, out.data(), budget) !=
            0)
            return false;
    }
    return true;
}

std::size_t WholeDeflater::Compress(const unsigned char* data, std::size_t size,
                                    std::vector<unsigned char>& out) {
    if (size < 2) return 0;
    // One byte less than the input: whatever does not fit is better stored.
    if (out.size() < size - 1) out.resize(size - 1);
    return libdeflate_deflate_compress(compressor_, data, size, out.data(), size - 1);
}

}  // namespace qb::zipfmt
