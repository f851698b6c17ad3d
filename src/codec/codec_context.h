// Everything one compression or decompression needs and changes. The caller
// owns it; the processing steps take it as their only argument, so any number
// of files can be coded at once on different threads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/dct_tables.h"
#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/image_state.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "tessary/tessary.h"

namespace tessary {

// The checksum block of a TSY file: the length and CRC-32C of the JPEG it
// restores to. The reset leaves it alone, so that the verification of a
// decompression writes the block again.
struct ChecksumState {
    bool write = false;    // compression writes the block: asked for, or read from the TSY being verified
    bool present = false;  // the TSY being read carries one
    // A restored JPEG that does not match fails the file. Off only while a
    // file accepted with warnings is run in reverse to learn what it restores.
    bool enforced = true;
    std::uint64_t length = 0;  // the stored values, while present
    std::uint32_t crc = 0;
    std::uint64_t restored_length = 0;  // what the last merge assembled, while present
    std::uint32_t restored_crc = 0;
    std::size_t written_at = 0;  // offset of the values in the TSY written, when write
    // -d while reading a block: the header before the filter, so that the
    // whole restoration can be checked.
    std::vector<std::uint8_t> full_header;
};

struct CodecContext {
    ImageState image;
    CodecSettings settings;
    ChecksumState checksum;
    FailureReport report;
    DctTables dct;
    Limits limits = Limits::unlimited();
    bool discard_meta = false;  // -d: APPn, COM and other non-essential segments are dropped
    int threads = 1;            // threads that may model one compression's segments at once
    FileType file_type = FileType::unknown;  // the direction: the type of the file's input
    // Cleared by the restorability check when a file accepted with warnings
    // comes back different.
    bool byte_exact = true;

    // The streams of the file: created by the caller of the steps, read and
    // written by them.
    std::unique_ptr<Reader> input_reader;
    std::unique_ptr<Writer> output_writer;
    std::unique_ptr<Reader> compare_reader;
    // After the verification swap: the writer holding the real result.
    std::unique_ptr<Writer> held_output_writer;
};

// The reader the steps take a file's bytes (not copied) from: just past its
// two identifying bytes, which the file type was told by.
std::unique_ptr<Reader> reader_past_magic(const std::uint8_t* data, std::size_t size);

// A unit of work of a file's step sequence. @return true on success; on
// failure the step has made the report fatal.
using ProcessingStep = bool (*)(CodecContext&);

// The report's fail<Message::...>, fail_as and warn, on the context's report.
template <Message id, typename... Args>
bool fail(CodecContext& ctx, Args... args) {
    return fail<id>(ctx.report, args...);
}
template <Message id, typename... Args>
bool fail_as(CodecContext& ctx, ErrorCode code, Args... args) {
    return fail_as<id>(ctx.report, code, args...);
}
template <Message id, typename... Args>
void warn(CodecContext& ctx, Args... args) {
    warn<id>(ctx.report, args...);
}

// Copies a plain text (for instance an exception's what()) as a fatal error.
bool fail_with_text(CodecContext& ctx, ErrorCode code, const char* text);

}  // namespace tessary
