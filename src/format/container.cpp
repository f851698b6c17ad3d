// The TSY container: plain leading bytes (magic, settings blocks, version),
// then one arithmetic-coded body holding the header, the side data, the six
// coefficient segments of every component and the trailing data.
#include "format/container.h"

#include <cstdint>
#include <new>
#include <vector>

#include "coder/binary_model.h"
#include "coder/symbol_model.h"
#include "common/constants.h"
#include "format/checksum_block.h"
#include "format/container_testing.h"
#include "format/extension_block.h"
#include "format/segments.h"

namespace tessary {
namespace {

constexpr std::uint8_t SETTINGS_BLOCK_CODE = 0;
constexpr std::uint8_t OLDEST_KNOWN_CODE = 20;

constexpr int END_OF_STRING = 256;
// No header or trailing part comes near this; a longer string is garbage.
constexpr std::size_t MAX_STRING_LENGTH = std::size_t{1} << 30;
// Room for the leading bytes (a few dozen) in front of the body.
constexpr std::size_t LEADING_ROOM = 256;

bool end_of_data(FailureReport& report) { return fail<Message::unexpected_end_of_data>(report); }

bool write_leading_bytes(const TsyParts& parts, const Reader* input, const PartitionTable& table,
                         Writer& out) {
    const CodecSettings& settings = parts.settings;
    out.write_bytes(TSY_MAGIC, sizeof TSY_MAGIC);
    if (!settings.auto_settings) {
        out.put_byte(SETTINGS_BLOCK_CODE);
        out.write_bytes(settings.noise_threshold, MAX_COMPONENTS);
        out.write_bytes(settings.segment_count, MAX_COMPONENTS);
    }
    write_extension_block(parts.image, out);
    if (!write_checksum_block(parts.checksum, parts.report, input, parts.discard_meta, out)) return false;
    if (!write_partition_block(table, parts.report, out)) return false;
    out.put_byte(TSY_VERSION_CODE);
    return true;
}

// Body items: header, pad bit, restart error counts, segments, trailing data.
// The image is only read, so that the same state always gives the same body.
// With bands only the scan orders of the segments are in it.
bool encode_body(const TsyParts& parts, ArithmeticEncoder& coder, bool bands) {
    const ImageState& image = parts.image;
    std::vector<std::uint8_t> header = image.header_data;
    if (parts.discard_meta && !discard_meta_info(parts.report, header)) return false;
    compact_header(header);
    encode_bytes(coder, header.data(), header.size());
    encode_flag(coder, image.pad_bit == 0xFF ? 1 : image.pad_bit);  // undetermined (no padding seen): 1
    encode_flag(coder, image.has_rst_error_counts ? 1 : 0);
    if (image.has_rst_error_counts) {
        // One byte per scan; scans after the last recorded one had none.
        std::vector<std::uint8_t> counts(static_cast<std::size_t>(image.scan_count), 0);
        for (std::size_t i = 0; i < counts.size() && i < image.rst_error_counts.size(); ++i)
            counts[i] = image.rst_error_counts[i];
        encode_bytes(coder, counts.data(), counts.size());
    }
    const SegmentParts segment_parts{parts.image, parts.settings, parts.report};
    if (bands) {
        for (int c = 0; c < image.component_count; ++c)
            if (!encode_scan_order(segment_parts, coder, c)) return false;
    } else {
        for (int c = 0; c < image.component_count; ++c) {
            for (SegmentEncoder encode : SEGMENT_ENCODERS)
                if (!encode(segment_parts, coder, c)) return false;
        }
    }
    const bool trailing = !image.trailing_data.empty();
    encode_flag(coder, trailing ? 1 : 0);
    if (trailing) encode_bytes(coder, image.trailing_data.data(), image.trailing_data.size());
    return true;
}

// Reads the code byte, taking any settings, extension and checksum blocks
// before it. @return false (failure report set) when the input ends or a
// block is out of range.
bool read_settings_and_code(const TsyParts& parts, Reader& in, PartitionTable& table, std::uint8_t& code) {
    if (!in.next_byte(code)) return end_of_data(parts.report);
    while (code == SETTINGS_BLOCK_CODE || code == EXTENSION_BLOCK_CODE || code == CHECKSUM_BLOCK_CODE ||
           code == PARTITION_BLOCK_CODE) {
        if (code != SETTINGS_BLOCK_CODE) {
            const bool read =
                code == EXTENSION_BLOCK_CODE  ? read_extension_block(parts.image, parts.report, in)
                : code == CHECKSUM_BLOCK_CODE ? read_checksum_block(parts.checksum, parts.report, in)
                                              : read_partition_block(table, parts.report, in);
            if (!read) return false;
            if (!in.next_byte(code)) return end_of_data(parts.report);
            continue;
        }
        std::uint8_t block[2 * MAX_COMPONENTS];
        if (in.read_bytes(block, sizeof block) != sizeof block) return end_of_data(parts.report);
        const std::uint8_t* thresholds = block;
        const std::uint8_t* counts = block + MAX_COMPONENTS;
        for (int c = 0; c < MAX_COMPONENTS; ++c) {
            if (!segment_count_in_range(counts[c]) || !noise_threshold_in_range(thresholds[c]))
                return fail_as<Message::settings_out_of_range>(parts.report, ErrorCode::corrupt_tsy,
                                                               counts[c], thresholds[c]);
        }
        CodecSettings& settings = parts.settings;
        for (int c = 0; c < MAX_COMPONENTS; ++c) {
            settings.noise_threshold[c] = thresholds[c];
            settings.segment_count[c] = counts[c];
        }
        settings.auto_settings = false;
        if (!in.next_byte(code)) return end_of_data(parts.report);
    }
    return true;
}

bool check_version(FailureReport& report, std::uint8_t code) {
    if (code < OLDEST_KNOWN_CODE) return fail<Message::unknown_header_code>(report, PROGRAM_NAME);
    if (code != TSY_VERSION_CODE)
        return fail<Message::incompatible_file>(report, PROGRAM_NAME, code / 10, code % 10);
    return true;
}

struct AbandonUnlessFinished {
    ArithmeticEncoder& coder;
    bool finished = false;
    ~AbandonUnlessFinished() {
        if (!finished) coder.abandon();
    }
};

}  // namespace

void encode_bytes(ArithmeticEncoder& coder, const std::uint8_t* data, std::size_t length) {
    SymbolModel model(END_OF_STRING + 1, 256, 1);
    for (std::size_t i = 0; i < length; ++i) {
        coder.encode_symbol(model, data[i]);
        model.shift_context(data[i]);
    }
    coder.encode_symbol(model, END_OF_STRING);
}

std::vector<std::uint8_t> decode_bytes(ArithmeticDecoder& coder) {
    SymbolModel model(END_OF_STRING + 1, 256, 1);
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const int symbol = coder.decode_symbol(model);
        if (symbol == END_OF_STRING || coder.corrupt()) break;
        if (bytes.size() >= MAX_STRING_LENGTH) {
            coder.mark_corrupt();
            break;
        }
        bytes.push_back(static_cast<std::uint8_t>(symbol));
        model.shift_context(symbol);
    }
    return bytes;
}

void encode_flag(ArithmeticEncoder& coder, int bit) {
    BinaryModel model(1, -1);
    coder.encode_bit(model, bit);
}

int decode_flag(ArithmeticDecoder& coder) {
    BinaryModel model(1, -1);
    return coder.decode_bit(model);
}

bool decode_header_part(const TsyParts& parts, ArithmeticDecoder& coder) {
    ImageState& image = parts.image;
    image.header_data = decode_bytes(coder);
    if (coder.corrupt()) return corrupt_data(parts.report);
    image.pad_bit = static_cast<std::uint8_t>(decode_flag(coder));
    image.has_rst_error_counts = decode_flag(coder) == 1;
    if (image.has_rst_error_counts) image.rst_error_counts = decode_bytes(coder);
    if (coder.corrupt()) return corrupt_data(parts.report);
    if (!restore_header(parts.report, image.header_data)) return false;
    if (!parts.discard_meta) return true;
    if (!parts.checksum.present) return discard_meta_info(parts.report, image.header_data);
    // The checksum is of the whole restoration, meta-information included.
    std::vector<std::uint8_t> full = image.header_data;
    if (!discard_meta_info(parts.report, image.header_data)) return false;
    if (full.size() != image.header_data.size()) parts.checksum.full_header = std::move(full);
    return true;
}

bool read_leading_bytes(const TsyParts& parts, Reader& in, PartitionTable& table) {
    parts.checksum.present = false;
    table = PartitionTable{};
    std::uint8_t code = 0;
    return read_settings_and_code(parts, in, table, code) && check_version(parts.report, code);
}

bool read_leading_bytes(const TsyParts& parts, Reader& in) {
    PartitionTable table;
    return read_leading_bytes(parts, in, table);
}

bool split_body(FailureReport& report, const Reader& in, const PartitionTable& table, BodyStreams& body) {
    const std::uint8_t* rest = in.data() + in.bytes_consumed();
    std::size_t left = in.total_size() - in.bytes_consumed();
    std::uint64_t band_bytes = 0;
    for (const std::uint32_t size : table.sizes) band_bytes += size;
    // The main stream holds at least the header; bands past the input are a
    // damaged table or a cut file.
    if (band_bytes >= left) return corrupt_data(report);
    left -= static_cast<std::size_t>(band_bytes);
    body.main = {rest, left};
    body.bands.clear();
    body.bands.reserve(table.sizes.size());
    for (const std::uint32_t size : table.sizes) {
        rest += left;
        left = size;
        body.bands.push_back({rest, size});
    }
    return true;
}

namespace {

bool decode_trailing(const TsyParts& parts, ArithmeticDecoder& coder) {
    ImageState& image = parts.image;
    if (decode_flag(coder) == 1) {
        image.trailing_data = decode_bytes(coder);
    } else {
        image.trailing_data.clear();
    }
    // The data must end the way the encoder's termination ends it: a cut
    // that decoded "cleanly" is caught here.
    if (!coder.finish()) return corrupt_data(parts.report);
    return true;
}

}  // namespace

bool decode_segments_and_trailing(const TsyParts& parts, ArithmeticDecoder& coder) {
    const SegmentParts segment_parts{parts.image, parts.settings, parts.report};
    for (int c = 0; c < parts.image.component_count; ++c) {
        for (SegmentDecoder decode : SEGMENT_DECODERS)
            if (!decode(segment_parts, coder, c)) return false;
    }
    return decode_trailing(parts, coder);
}

bool decode_segments_and_trailing(const TsyParts& parts, ArithmeticDecoder& coder,
                                  const std::vector<ByteSpan>& bands) {
    const SegmentParts segment_parts{parts.image, parts.settings, parts.report};
    for (int c = 0; c < parts.image.component_count; ++c)
        if (!decode_scan_order(segment_parts, coder, c)) return false;
    return decode_trailing(parts, coder) && decode_partitions(segment_parts, bands, parts.threads);
}

bool write_tsy(const TsyParts& parts, const Reader* input, Writer& out) {
    // Bands are coded first: the table before the body gives their sizes.
    const int count = partition_count(parts.image, parts.partitions);
    std::vector<ByteVector> bands;
    PartitionTable table;
    if (count > 0) {
        if (!encode_partitions({parts.image, parts.settings, parts.report}, count, parts.threads, bands))
            return false;
        for (const ByteVector& band : bands) {
            if (band.size() > UINT32_MAX) return fail<Message::internal_error>(parts.report);
            table.sizes.push_back(static_cast<std::uint32_t>(band.size()));
        }
    }
    if (!write_leading_bytes(parts, input, table, out)) return false;
    ArithmeticEncoder coder(out);
    // The body is mostly smaller than the JPEG; the leading bytes go in
    // front of it within the same buffer.
    coder.reserve(parts.image.jpeg_size + LEADING_ROOM);
    // A failed compression leaves only the plain leading bytes, also when an
    // allocation fails inside (the step runner reports that).
    AbandonUnlessFinished guard{coder};
    if (!encode_body(parts, coder, count > 0)) return false;
    coder.finish();
    guard.finished = true;
    for (ByteVector& band : bands) {
        out.write_vector(band);
        ByteVector().swap(band);
    }
    if (out.error()) return fail<Message::write_error>(parts.report);
    parts.image.compressed_size = out.bytes_written();
    return true;
}

}  // namespace tessary
