// Everything one compression or decompression needs and changes. The caller
// owns it, so any number of files can be coded at once on different threads;
// the steps hand each layer below only the parts it works on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/dct_tables.h"
#include "common/checksum_state.h"
#include "common/failure_report.h"
#include "jpeg/codec_settings.h"
#include "jpeg/image_state.h"
#include "streams/reader.h"
#include "streams/writer.h"
#include "tessary/tessary.h"

namespace tessary {

struct CodecContext {
    ImageState image;
    CodecSettings settings;
    ChecksumState checksum;
    FailureReport report;
    DctTables dct;
    Limits limits = Limits::unlimited();
    bool discard_meta = false;  // -d: APPn, COM and other non-essential segments are dropped
    int threads = 1;            // threads for one file's partitions and JPEG writing
    int partitions = 0;  // 0 or 1: plain; N >= 2: N bands; -1: from the picture's size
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

}  // namespace tessary
