#include "jpeg/tables_without_dht.h"

#include "jpeg/standard_huffman_tables.h"
#include "jpeg/marker_segments.h"
#include "jpeg/segment_bytes.h"
#include "jpeg/segment_walker.h"

namespace tessary {

bool header_has_dht(const std::vector<std::uint8_t>& header) {
    SegmentWalker walk(header);
    for (MarkerSegment segment; walk.next(segment);)
        if (segment.type == MARKER_DHT) return true;
    return false;
}

void load_standard_huffman_tables(ImageState& image) {
    // Standard tables 0..3: luminance DC, chrominance DC, luminance AC, chrominance AC.
    for (int t = 0; t < 4; ++t) {
        const int table_class = t / 2;
        const int number = t % 2;
        const std::uint8_t* bytes = STANDARD_HUFFMAN_TABLES[t].bytes;
        // The tables are sound (checked where they are defined), so this cannot fail.
        build_huffman_table(bytes, bytes + 16, image.huffman_code_tables[table_class][number],
                            image.huffman_decode_trees[table_class][number]);
        image.huffman_table_present[table_class][number] = true;
    }
}

}  // namespace tessary
