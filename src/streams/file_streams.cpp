#include "streams/file_streams.h"

#include <filesystem>
#include <stdexcept>

namespace tessary {

namespace {

constexpr std::size_t STDIN_CHUNK_SIZE = 1048576;
constexpr std::size_t FILE_BUFFER_SIZE = 0x8000;

// Reads a whole file with one seek for the size and one block read.
// @return false (bytes unspecified) when the file cannot be opened;
// throws `read_failure` when it opens but cannot be read completely.
bool read_whole_file(const std::string& path, ByteVector& bytes, const std::string& read_failure) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // Only a regular file has a size worth allocating; a directory reports
    // an enormous one.
    std::error_code ignored;
    long size = -1;
    if (std::filesystem::is_regular_file(path, ignored) && std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    bool ok = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.assign(static_cast<std::size_t>(size), 0);
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() && !std::ferror(file);
    }
    std::fclose(file);
    if (!ok) throw std::runtime_error(read_failure);
    return true;
}

}  // namespace

// ---- FileReader ----

FileReader::FileReader(const std::string& path) {
    ByteVector bytes;
    if (!read_whole_file(path, bytes, "FileReader: unable to read bytes from " + path))
        throw std::runtime_error("FileReader: unable to open read stream for " + path);
    inner_ = std::make_unique<MemoryReader>(std::move(bytes));
}

std::size_t FileReader::read_into(ByteVector& into, std::size_t n, std::size_t offset) {
    return inner_->read_into(into, n, offset);
}
std::size_t FileReader::read_bytes(std::uint8_t* to, std::size_t n) { return inner_->read_bytes(to, n); }
bool FileReader::next_byte(std::uint8_t& out) { return inner_->next_byte(out); }
std::uint8_t FileReader::take_byte() { return inner_->take_byte(); }
void FileReader::skip(std::size_t n) { inner_->skip(n); }
void FileReader::step_back(std::size_t n) { inner_->step_back(n); }
void FileReader::rewind() { inner_->rewind(); }
std::size_t FileReader::bytes_consumed() const { return inner_->bytes_consumed(); }
std::size_t FileReader::total_size() const { return inner_->total_size(); }
ByteVector FileReader::get_data() { return inner_->get_data(); }
bool FileReader::error() const { return inner_->error(); }
bool FileReader::at_end() const { return inner_->at_end(); }

// ---- StreamReader ----

// Text and binary modes do not differ on this platform, so there is no mode
// to switch and "Unable to set mode for stdin" cannot arise.
StreamReader::StreamReader() {
    ByteVector bytes;
    ByteVector chunk(STDIN_CHUNK_SIZE);
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin);
        if (got == 0) break;  // end of input, or a read error: both end the collection
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    inner_ = std::make_unique<MemoryReader>(std::move(bytes));
}

std::size_t StreamReader::read_into(ByteVector& into, std::size_t n, std::size_t offset) {
    return inner_->read_into(into, n, offset);
}
std::size_t StreamReader::read_bytes(std::uint8_t* to, std::size_t n) { return inner_->read_bytes(to, n); }
bool StreamReader::next_byte(std::uint8_t& out) { return inner_->next_byte(out); }
std::uint8_t StreamReader::take_byte() { return inner_->take_byte(); }
void StreamReader::skip(std::size_t n) { inner_->skip(n); }
void StreamReader::step_back(std::size_t n) { inner_->step_back(n); }
void StreamReader::rewind() { inner_->rewind(); }
std::size_t StreamReader::bytes_consumed() const { return inner_->bytes_consumed(); }
std::size_t StreamReader::total_size() const { return inner_->total_size(); }
ByteVector StreamReader::get_data() { return inner_->get_data(); }
bool StreamReader::error() const { return inner_->error(); }
bool StreamReader::at_end() const { return inner_->at_end(); }

// ---- StreamWriter ----

StreamWriter::StreamWriter() : inner_(std::make_unique<MemoryWriter>()) {}

StreamWriter::~StreamWriter() {
    if (!inner_) return;
    const ByteVector bytes = inner_->take_data();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void StreamWriter::discard() { inner_->reset(); }

std::size_t StreamWriter::write_pair(const std::uint8_t (&bytes)[2]) { return inner_->write_pair(bytes); }
std::size_t StreamWriter::write_vector(const ByteVector& bytes) { return inner_->write_vector(bytes); }
std::size_t StreamWriter::write_bytes(const std::uint8_t* from, std::size_t n) {
    return inner_->write_bytes(from, n);
}
bool StreamWriter::put_byte(std::uint8_t byte) { return inner_->put_byte(byte); }
ByteVector StreamWriter::get_data() { return inner_->get_data(); }
void StreamWriter::reset() { inner_->reset(); }
std::size_t StreamWriter::bytes_written() { return inner_->bytes_written(); }
bool StreamWriter::error() const { return inner_->error(); }

// ---- FileWriter ----

FileWriter::FileWriter(const std::string& path) : path_(path) {
    handle_ = std::fopen(path_.c_str(), "wb");
    if (handle_ == nullptr) throw std::runtime_error("Unable to open " + path_ + " for writing.");
    if (buffer_.size() < FILE_BUFFER_SIZE) buffer_.resize(FILE_BUFFER_SIZE);
    std::setvbuf(handle_, reinterpret_cast<char*>(buffer_.data()), _IOFBF, buffer_.size());
}

FileWriter::~FileWriter() {
    // The handle writes through buffer_, so it must be closed first.
    if (handle_ != nullptr) std::fclose(handle_);
}

std::size_t FileWriter::write_pair(const std::uint8_t (&bytes)[2]) { return write_bytes(bytes, 2); }
std::size_t FileWriter::write_vector(const ByteVector& bytes) { return write_bytes(bytes.data(), bytes.size()); }

std::size_t FileWriter::write_bytes(const std::uint8_t* from, std::size_t n) {
    if (handle_ == nullptr || n == 0) return 0;
    return std::fwrite(from, 1, n, handle_);
}

bool FileWriter::put_byte(std::uint8_t byte) {
    return handle_ != nullptr && std::fputc(byte, handle_) == byte;
}

ByteVector FileWriter::get_data() {
    if (handle_ != nullptr) std::fflush(handle_);
    ByteVector bytes;
    if (!read_whole_file(path_, bytes, "FileWriter::get_data: unable to read bytes from file."))
        throw std::runtime_error("FileWriter::get_data: unable to open read stream for file.");
    return bytes;
}

void FileWriter::reset() {
    if (handle_ != nullptr) std::fseek(handle_, 0, SEEK_SET);
}

std::size_t FileWriter::bytes_written() {
    if (handle_ != nullptr) std::fflush(handle_);
    return static_cast<std::size_t>(std::filesystem::file_size(path_));
}

// Buffered data is flushed first, so a write that fails only when the buffer
// reaches the disk (a full disk) shows here too.
bool FileWriter::error() const {
    if (handle_ == nullptr) return true;
    return std::fflush(handle_) != 0 || std::ferror(handle_) != 0;
}

std::unique_ptr<Writer> make_file_writer(const std::string& path) { return std::make_unique<FileWriter>(path); }
std::unique_ptr<Writer> make_stream_writer() { return std::make_unique<StreamWriter>(); }

}  // namespace tessary
