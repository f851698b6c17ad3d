// Readers that load a whole file or all of standard input at construction,
// and writers for a file or for standard output.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "streams/memory_streams.h"

namespace tessary {

// Throws std::runtime_error "FileReader: unable to open read stream for <path>"
// or "FileReader: unable to read bytes from <path>".
class FileReader final : public Reader {
public:
    explicit FileReader(const std::string& path);
    std::size_t read_into(ByteVector& into, std::size_t n, std::size_t offset) override;
    std::size_t read_bytes(std::uint8_t* to, std::size_t n) override;
    bool next_byte(std::uint8_t& out) override;
    std::uint8_t take_byte() override;
    void skip(std::size_t n) override;
    void step_back(std::size_t n) override;
    void rewind() override;
    std::size_t bytes_consumed() const override;
    std::size_t total_size() const override;
    ByteVector get_data() override;
    bool error() const override;
    bool at_end() const override;

private:
    std::unique_ptr<MemoryReader> inner_;
};

// Reads all of standard input; throws "Unable to set mode for stdin".
class StreamReader final : public Reader {
public:
    StreamReader();
    std::size_t read_into(ByteVector& into, std::size_t n, std::size_t offset) override;
    std::size_t read_bytes(std::uint8_t* to, std::size_t n) override;
    bool next_byte(std::uint8_t& out) override;
    std::uint8_t take_byte() override;
    void skip(std::size_t n) override;
    void step_back(std::size_t n) override;
    void rewind() override;
    std::size_t bytes_consumed() const override;
    std::size_t total_size() const override;
    ByteVector get_data() override;
    bool error() const override;
    bool at_end() const override;

private:
    std::unique_ptr<MemoryReader> inner_;
};

// Collects in memory; writes everything to standard output when destroyed.
class StreamWriter final : public Writer {
public:
    StreamWriter();
    ~StreamWriter() override;
    std::size_t write_pair(const std::uint8_t (&bytes)[2]) override;
    std::size_t write_vector(const ByteVector& bytes) override;
    std::size_t write_bytes(const std::uint8_t* from, std::size_t n) override;
    bool put_byte(std::uint8_t byte) override;
    ByteVector get_data() override;
    void reset() override;
    std::size_t bytes_written() override;
    bool error() const override;
    // Drops everything collected, so destruction writes nothing. Used when
    // the file failed and its partial result must not reach standard output.
    void discard();

private:
    std::unique_ptr<MemoryWriter> inner_;
};

// Writes through a buffered C file handle; throws "Unable to open <path> for writing.".
class FileWriter final : public Writer {
public:
    explicit FileWriter(const std::string& path);
    ~FileWriter() override;
    std::size_t write_pair(const std::uint8_t (&bytes)[2]) override;
    std::size_t write_vector(const ByteVector& bytes) override;
    std::size_t write_bytes(const std::uint8_t* from, std::size_t n) override;
    bool put_byte(std::uint8_t byte) override;
    ByteVector get_data() override;
    void reset() override;
    std::size_t bytes_written() override;
    bool error() const override;

private:
    std::FILE* handle_ = nullptr;
    ByteVector buffer_;
    std::string path_;
};

std::unique_ptr<Writer> make_file_writer(const std::string& path);
std::unique_ptr<Writer> make_stream_writer();

}  // namespace tessary
