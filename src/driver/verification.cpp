#include "driver/verification.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "driver/driver_state.h"
#include "format/container.h"
#include "format/meta_filter.h"
#include "jpeg/failure_report.h"
#include "streams/memory_streams.h"
#include "streams/stream_slots.h"

namespace tessary {

namespace {

// Reads the produced output back; false (report set) when that fails.
bool read_back_output(ByteVector& bytes) {
    try {
        bytes = output_writer->get_data();
        return true;
    } catch (const std::bad_alloc&) {
        return fail_with_text(OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        return fail_with_text(e.what());
    }
}

}  // namespace

bool swap_io_streams() {
    if (!input_reader || !output_writer) return fail("no streams to swap");
    compare_reader = std::move(input_reader);
    compare_reader->rewind();
    ByteVector produced;
    if (!read_back_output(produced)) return false;
    input_reader = std::make_unique<MemoryReader>(std::move(produced));
    std::uint8_t magic[2];
    input_reader->read_bytes(magic, 2);  // the reverse run starts past them
    auto reconstruction = std::make_unique<MemoryWriter>();
    if (stdin_mode) {
        // Standard output cannot be taken back: keep the result until the
        // verification has decided.
        held_output_writer = std::move(output_writer);
        output_writer = std::move(reconstruction);
    } else {
        set_output_writer(std::move(reconstruction));
    }
    return true;
}

bool verify_output_stream() {
    if (!input_reader || !output_writer || !compare_reader) return fail("no streams to compare");
    if (output_writer->error()) return fail("error in comparison stream");
    if (input_reader->error()) return fail("error in output stream");
    if (compare_reader->error()) return fail("error in input stream");
    const ByteVector rebuilt = output_writer->get_data();
    ByteVector original = compare_reader->get_data();
    // With -d a compressed JPEG is meant to come back without its
    // meta-information, so that is what the reconstruction must equal.
    if (discard_meta_flag && file_type == 1) original = jpeg_without_meta(original);
    if (rebuilt.size() != original.size()) return fail("file sizes do not match");
    const auto mismatch = std::mismatch(rebuilt.begin(), rebuilt.end(), original.begin());
    if (mismatch.first != rebuilt.end())
        return fail("difference found at 0x%zx", static_cast<std::size_t>(mismatch.first - rebuilt.begin()));
    return true;
}

}  // namespace tessary
