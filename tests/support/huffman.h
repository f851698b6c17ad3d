// Hand-made entropy-coded scans for the Huffman decoder and encoder tests:
// tables whose codes all have one length, a bit string to write symbols and
// values into, and runners that install a header and scan data in the image
// state and decode or re-encode them.
#pragma once
#include <cstdint>
#include <vector>

namespace tessary {
struct CodecContext;
}

namespace huffman_test {

using Bytes = std::vector<std::uint8_t>;

// A table whose codes all have `length` bits: symbol i of the list has code i.
struct FlatTable {
    int table_class;  // 0 DC, 1 AC
    int number;
    int length;
    Bytes symbols;

    Bytes segment() const;       // the DHT segment
    int code(int symbol) const;  // -1 when the symbol is not in the table
};

class BitString {
public:
    void put(std::uint32_t value, int n);
    void symbol(const FlatTable& table, int symbol);
    // The symbol run * 16 + size of v, then v's value bits.
    void coefficient(const FlatTable& table, int run, int v);
    // Fills the current byte with `pad` bits (0 or 1).
    void pad(int pad_bit = 1);
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 8;  // bits used in the last byte
};

// The warning of a coding that cannot be rebuilt bit for bit.
inline const char* const INEFFICIENT = "reconstruction of inefficient coding not supported";

// DC sizes 0..11 with 4-bit codes (codes 12..15 are invalid).
inline const FlatTable DC{0, 0, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

// A frame of one grayscale component (id 1, tables 0/0) plus its DQT.
Bytes gray_frame(std::uint8_t sof_type, int width, int height);
// A scan header of that component with tables 0/0.
Bytes scan(int ss = 0, int se = 63, int ah_al = 0);
Bytes restart_segment(int interval);

// Resets the state, installs header and scan data, runs frame setup and the
// decoding step. @return the step's result (false also when setup failed).
bool decode(tessary::CodecContext& ctx, const Bytes& header, const Bytes& data);
// Re-encodes the current coefficients. @return the step's result.
bool encode(tessary::CodecContext& ctx);

}  // namespace huffman_test
