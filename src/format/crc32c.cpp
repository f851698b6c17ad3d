#include "format/crc32c.h"

namespace tessary {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0x82F63B78;  // 0x1EDC6F41 bit-reversed
constexpr int SLICES = 8;

// Table s gives the CRC of a byte followed by s zero bytes, so eight bytes
// are folded in with eight independent look-ups.
struct SliceTables {
    std::uint32_t entry[SLICES][256];
};

constexpr SliceTables make_tables() {
    SliceTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? POLYNOMIAL : 0);
        tables.entry[0][byte] = crc;
    }
    for (int s = 1; s < SLICES; ++s)
        for (int byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables.entry[s - 1][byte];
            tables.entry[s][byte] = (previous >> 8) ^ tables.entry[0][previous & 0xFF];
        }
    return tables;
}

constexpr SliceTables TABLES = make_tables();

// Assembled byte by byte, so the result does not depend on the processor's
// byte order; compilers make one load of it.
inline std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint32_t crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    const auto& t = TABLES.entry;
    crc = ~crc;
    for (; size >= SLICES; size -= SLICES, data += SLICES) {
        crc ^= load_le32(data);
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^ t[4][crc >> 24] ^
              t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; --size, ++data) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
    return ~crc;
}

}  // namespace tessary
