/*
 * Reads and writes bytes held in memory. The reader moves one cursor over a span it does not copy;
 * each read clamps its count to size_ - cursor_, which cannot wrap because every move keeps the
 * cursor between 0 and size_. The writer appends to a single vector, data_, whose contents can
 * then be copied, taken over or cleared.
 */
#include "streams/memory_streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace tessary {

// ---- SpanReader ----

SpanReader::SpanReader(const std::uint8_t* data, std::size_t size) : data_(size ? data : nullptr), size_(data ? size : 0) {}

std::size_t SpanReader::read_into(ByteVector& into, std::size_t n, std::size_t offset) {
    const std::size_t count = std::min(n, size_ - cursor_);
    // Only grows, so bytes beyond the read survive. Even a read of nothing extends it to offset:
    // size 4, offset 6 and no bytes left give size 6, zero-filled.
    if (into.size() < offset + count) into.resize(offset + count);
    // data_ is null for an empty span, so memcpy must not be reached with nothing to copy.
    if (count > 0) std::memcpy(into.data() + offset, data_ + cursor_, count);
    cursor_ += count;
    return count;
}

std::size_t SpanReader::read_bytes(std::uint8_t* to, std::size_t n) {
    if (n == 0 || to == nullptr) return 0;
    const std::size_t count = std::min(n, size_ - cursor_);
    if (count > 0) std::memcpy(to, data_ + cursor_, count);
    cursor_ += count;
    return count;
}

bool SpanReader::next_byte(std::uint8_t& out) {
    if (at_end()) return false;
    out = data_[cursor_++];
    return true;
}

std::uint8_t SpanReader::take_byte() {
    if (at_end()) throw std::runtime_error("No bytes left to read");
    return data_[cursor_++];
}

void SpanReader::skip(std::size_t n) { cursor_ += std::min(n, size_ - cursor_); }
void SpanReader::step_back(std::size_t n) { cursor_ -= std::min(n, cursor_); }
void SpanReader::rewind() { cursor_ = 0; }
std::size_t SpanReader::bytes_consumed() const { return cursor_; }
std::size_t SpanReader::total_size() const { return size_; }
ByteVector SpanReader::get_data() { return size_ ? ByteVector(data_, data_ + size_) : ByteVector(); }
bool SpanReader::error() const { return false; }
bool SpanReader::at_end() const { return cursor_ >= size_; }

// ---- MemoryWriter ----

std::size_t MemoryWriter::write_pair(const std::uint8_t (&bytes)[2]) {
    data_.insert(data_.end(), bytes, bytes + 2);
    return 2;
}

std::size_t MemoryWriter::write_vector(const ByteVector& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return bytes.size();
}

std::size_t MemoryWriter::write_owned(ByteVector&& bytes) {
    const std::size_t n = bytes.size();
    // Capacity is at least n, so the subtraction cannot wrap. With 10 bytes written before, a
    // 100-byte body of capacity 120 takes them in front; at capacity 105 it is copied instead.
    if (data_.size() > n || bytes.capacity() - n < data_.size()) return write_vector(bytes);
    bytes.insert(bytes.begin(), data_.begin(), data_.end());  // within its capacity
    // The caller's vector ends up with the writer's old buffer and the earlier output in it.
    data_.swap(bytes);
    return n;
}

std::size_t MemoryWriter::write_bytes(const std::uint8_t* from, std::size_t n) {
    if (n == 0) return 0;
    data_.insert(data_.end(), from, from + n);
    return n;
}

bool MemoryWriter::put_byte(std::uint8_t byte) {
    data_.push_back(byte);
    return true;
}

ByteVector MemoryWriter::get_data() { return data_; }
void MemoryWriter::reset() { data_.clear(); }
std::size_t MemoryWriter::bytes_written() { return data_.size(); }
bool MemoryWriter::error() const { return false; }

std::uint8_t* MemoryWriter::copy_buffer() {
    try {
        // This copy can throw when memory runs out; the handler turns that into the same null as a
        // failed malloc.
        const ByteVector bytes = get_data();
        // malloc(0) may return null; one spare byte keeps an empty copy valid.
        auto* block = static_cast<std::uint8_t*>(std::malloc(bytes.size() + 1));
        if (block == nullptr) return nullptr;
        if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
        return block;
    } catch (const std::exception&) {
        return nullptr;
    }
}

ByteVector MemoryWriter::take_data() {
    ByteVector out;
    // The swap leaves data_ with no buffer, whereas clear() in reset() keeps its capacity.
    out.swap(data_);
    return out;
}

}  // namespace tessary
