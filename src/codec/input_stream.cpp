/*
 * Wraps a file's bytes in a Reader placed at offset 2, where the steps begin.
 */
#include <memory>

#include "codec/codec_context.h"

namespace tessary {

std::unique_ptr<Reader> reader_past_magic(const std::uint8_t* data, std::size_t size) {
    auto reader = std::make_unique<Reader>(data, size);
    reader->skip(2);
    return reader;
}

}  // namespace tessary
