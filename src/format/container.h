// The TSY container: magic "TY", optional settings blocks, version byte 25,
// then one arithmetic-coded body (header, side data, six segments per
// component, trailing data).
#pragma once
#include <cstdint>
#include <vector>

#include "coder/arithmetic_coder.h"
#include "common/checksum_state.h"
#include "common/failure_report.h"
#include "format/partition_block.h"
#include "format/partitions.h"
#include "jpeg/codec_settings.h"
#include "jpeg/image_state.h"
#include "streams/reader.h"
#include "streams/writer.h"

namespace tessary {

// What the container reads and writes of one file's state.
struct TsyParts {
    ImageState& image;
    CodecSettings& settings;  // stored by a compression, read back by a decompression
    ChecksumState& checksum;
    FailureReport& report;
    bool discard_meta;  // -d: APPn, COM and other non-essential segments are dropped
    int threads;        // threads that may code the bands at once
    int partitions;     // asked of a compression: 0 or 1 plain, N >= 2 bands, -1 from the picture's size
};

// The whole TSY file of the image into `out`. `input` is the JPEG it was
// read from, for a checksum block (null when there is none).
bool write_tsy(const TsyParts& parts, const Reader* input, Writer& out);

// A TSY file is read in three parts, with the frame set up (by the JPEG
// side) between the second and the third. `in` is just past "TY".
// The plain leading bytes up to the version code, checked.
bool read_leading_bytes(const TsyParts& parts, Reader& in);
// The same, keeping the partition table a block gives (none for a plain file).
bool read_leading_bytes(const TsyParts& parts, Reader& in, PartitionTable& table);

// The body after the leading bytes: the main stream, then the band streams.
struct BodyStreams {
    ByteSpan main;
    std::vector<ByteSpan> bands;
};
// Cuts the rest of `in` as `table` says. @return false (report set) when the
// bands do not fit in it.
bool split_body(FailureReport& report, const Reader& in, const PartitionTable& table, BodyStreams& body);
// The coded header and side data, up to the restored (under -d filtered)
// header_data.
bool decode_header_part(const TsyParts& parts, ArithmeticDecoder& coder);
// The segments of every component and the trailing data, to the body's end.
bool decode_segments_and_trailing(const TsyParts& parts, ArithmeticDecoder& coder);
// For a partitioned file: the scan orders and the trailing data from the
// main stream, then the bands on up to parts.threads threads.
bool decode_segments_and_trailing(const TsyParts& parts, ArithmeticDecoder& coder,
                                  const std::vector<ByteSpan>& bands);

// The JPEG header (its marker segments between SOI and the scan data) as the
// TSY body holds it: standard Huffman tables become their number, 8-bit
// quantization tables differences. Rewrites `header` in place; the length
// does not change.
void compact_header(std::vector<std::uint8_t>& header);
// The inverse of compact_header(), in place.
// @return false (report set) when the header is damaged.
bool restore_header(FailureReport& report, std::vector<std::uint8_t>& header);
// Keeps only the segments of `header` that is_essential_segment() names.
// @return false (report set) when the header is damaged.
bool discard_meta_info(FailureReport& report, std::vector<std::uint8_t>& header);

}  // namespace tessary
