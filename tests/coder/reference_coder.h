// A slow, literal coder and models written straight from the coding rules,
// with nothing clever in it: the fast ones must produce the same bits.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace reference {

// Marks at a half, a quarter and three quarters of the 31-bit window 0 .. 0x7FFFFFFF in which both
// coders keep their interval.
constexpr std::uint32_t HALF = 0x40000000;
constexpr std::uint32_t QUARTER = 0x20000000;
constexpr std::uint32_t THREE_QUARTERS = 0x60000000;

// Keeps the interval [low, high], both ends included. A step narrows it, then doubles it until it
// is wider than 2^29 again, so a total up to 2^29 still gets a step of at least 1.
class Encoder {
public:
    void encode(std::uint32_t low_count, std::uint32_t high_count, std::uint32_t total) {
        const std::uint32_t step = (high - low + 1) / total;
        // high goes first because both lines need the old low. What the division leaves over falls
        // off the top: a range of 2^31 with total 3 has step 715827882 and loses 2 values.
        high = low + step * high_count - 1;
        low = low + step * low_count;
        while (low >= HALF || high < HALF) {
            if (high < HALF) {
                bits.push_back(0);
                // The deferred bits turn out opposite to the first bit that settles after them,
                // here 1s after a 0.
                for (std::uint32_t i = 0; i < pending; ++i) bits.push_back(1);
            } else {
                bits.push_back(1);
                low &= 0x3FFFFFFF;
                high &= 0x3FFFFFFF;
                for (std::uint32_t i = 0; i < pending; ++i) bits.push_back(0);
            }
            pending = 0;
            low = 2 * low;
            high = 2 * high + 1;
        }
        // The interval straddles HALF here, and doubling it about the middle keeps it so. The loop
        // above therefore needs no second look; the bit is only counted, until a later step
        // settles it.
        while (low >= QUARTER && high < THREE_QUARTERS) {
            ++pending;
            low = 2 * (low - QUARTER);
            high = 2 * (high - QUARTER) + 1;
        }
    }
    std::vector<std::uint8_t> finish() {
        // With low below QUARTER the bits name the point QUARTER, otherwise HALF; both lie inside
        // the interval. The deferred 0s after a final 1 can be left out, since the decoder reads
        // zeros past the end.
        if (low < QUARTER) {
            bits.push_back(0);
            bits.push_back(1);
            for (std::uint32_t i = 0; i < pending; ++i) bits.push_back(1);
        } else {
            bits.push_back(1);
        }
        while (bits.size() % 8 != 0) bits.push_back(0);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            int byte = 0;
            for (int k = 0; k < 8; ++k) byte = 2 * byte + bits[i + k];
            bytes.push_back(static_cast<std::uint8_t>(byte));
        }
        return bytes;
    }

private:
    std::uint32_t low = 0, high = 0x7FFFFFFF, pending = 0;
    std::vector<int> bits;
};

// Follows the encoder's interval and keeps in `code` the 31 stream bits that line up with it, so
// low, high and code must go through the same subtractions and doublings.
class Decoder {
public:
    explicit Decoder(std::vector<std::uint8_t> data) : bytes(std::move(data)) {
        for (int i = 0; i < 31; ++i) code = 2 * code + bit();
    }
    // Leaves `step` for decode_range, which must follow with the range that holds the result. A
    // code in the part the division left over gives a result of total or more.
    std::uint32_t decode_count(std::uint32_t total) {
        step = (high - low + 1) / total;
        return (code - low) / step;
    }
    void decode_range(std::uint32_t low_count, std::uint32_t high_count) {
        high = low + step * high_count - 1;
        low = low + step * low_count;
        for (;;) {
            if (low >= HALF) {
                low &= 0x3FFFFFFF;
                high &= 0x3FFFFFFF;
                code &= 0x3FFFFFFF;
            } else if (high >= HALF) {
                while (low >= QUARTER && high < THREE_QUARTERS) {
                    low = 2 * (low - QUARTER);
                    high = 2 * (high - QUARTER) + 1;
                    code = 2 * (code - QUARTER) + bit();
                }
                return;
            }
            low = 2 * low;
            high = 2 * high + 1;
            code = 2 * code + bit();
        }
    }

private:
    std::uint32_t bit() {
        const std::size_t byte = position / 8;
        const int shift = 7 - static_cast<int>(position % 8);
        ++position;
        return byte < bytes.size() ? (bytes[byte] >> shift) & 1 : 0;
    }
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::uint32_t code = 0, low = 0, high = 0x7FFFFFFF, step = 0;
};

// Empty `counts` mark a node not coded with yet. For symbols, `peak` is the largest count and
// `bound` one more than the highest symbol counted. `children`, by context value, own the next
// order and stay empty at the highest one.
struct Node {
    std::vector<std::uint16_t> counts;
    std::vector<std::unique_ptr<Node>> children;
    std::uint16_t peak = 0;
    std::uint16_t bound = 0;
    std::uint32_t total = 0;  // binary model only
};

// Codes a symbol at the highest order that has counted it, escaping downwards from max_order;
// order -1 gives every symbol a count of 1 and so ends the search. `contexts` points into
// minus_one and root, so a model must stay where it was built.
class SymbolModel {
public:
    SymbolModel(int symbol_count, int context_count, int max_order)
        : symbol_count(symbol_count), context_count(context_count), max_order(max_order),
          current_order(max_order), remaining(symbol_count), excluded(symbol_count, 0),
          totals(symbol_count + 2, 0), contexts(max_order + 2, nullptr) {
        minus_one.counts.assign(symbol_count, 1);
        minus_one.peak = 1;
        minus_one.bound = static_cast<std::uint16_t>(symbol_count);
        root.children.resize(context_count);
        contexts[0] = &minus_one;
        contexts[1] = &root;
        // The starting path is that of context value 0 at every order.
        for (int k = 1; k <= max_order; ++k) {
            auto node = std::make_unique<Node>();
            if (k < max_order) node->children.resize(context_count);
            contexts[k + 1] = node.get();
            contexts[k]->children[0] = std::move(node);
        }
    }

    void shift_context(int c) {
        if (c < 0 || max_order < 1) return;
        // Going down from the top order, each node is found from the old path. After pushes of 5
        // and 3, order 1 is root's child 3 and order 2 is child 3 of root's child 5. Upwards,
        // order 2 would wrongly start from the new order 1.
        for (int k = max_order; k >= 1; --k) {
            Node* below = contexts[k];  // order k - 1, not yet replaced
            if (!below->children[c]) {
                below->children[c] = std::make_unique<Node>();
                if (k < max_order) below->children[c]->children.resize(context_count);
            }
            contexts[k + 1] = below->children[c].get();
        }
    }

    // Lasts until the next symbol is coded, when update clears it. `remaining` must equal the
    // number of symbols not excluded, hence the test for those already flagged.
    void exclude_above(int n) {
        for (int s = n + 1; s < symbol_count; ++s) {
            if (s >= 0 && !excluded[s]) {
                excluded[s] = 1;
                --remaining;
            }
        }
    }

    void halve_counts() { halve_tree(root); }

    // s must not be excluded: its count may still be positive, but its range would be empty.
    void encode(Encoder& coder, int s) {
        for (;;) {
            Node& node = *contexts[current_order + 1];
            compute_totals(node);
            if (node.counts[s] > 0) {
                coder.encode(totals[s + 2], totals[s + 1], totals[0]);
                break;
            }
            coder.encode(totals[1], totals[0], totals[0]);
            --current_order;
        }
        update(s, current_order);
    }

    int decode(Decoder& coder) {
        int s;
        for (;;) {
            Node& node = *contexts[current_order + 1];
            compute_totals(node);
            const std::uint32_t count = coder.decode_count(totals[0]);
            // The totals fall as i grows, and the 0 at bound + 1 stops the search before stale
            // entries. Stopping at 1 means the escape, at i the symbol i - 2.
            int i = 1;
            while (i < symbol_count + 2 && count < totals[i]) ++i;
            coder.decode_range(totals[i], totals[i - 1]);
            if (i > 1) {
                s = i - 2;
                break;
            }
            --current_order;
        }
        update(s, current_order);
        return s;
    }

    // Public so the tests can look at them.
    int symbol_count, context_count, max_order, current_order, remaining;
    std::vector<std::uint8_t> excluded;
    std::vector<std::uint32_t> totals;
    std::vector<Node*> contexts;  // index order + 1
    Node minus_one, root;

private:
    // Makes totals[j + 1] the sum of the usable counts from symbol j up, so s owns [totals[s + 2],
    // totals[s + 1]) and the escape lies on top. Counts {2, 0, 1, 0} give symbol 2 [0, 1), symbol
    // 0 [1, 3) and the escape [3, 4). Symbols counted here become excluded, which keeps them out
    // of the lower orders.
    void compute_totals(Node& node) {
        if (node.counts.empty()) {
            node.counts.assign(symbol_count, 0);
            totals[0] = 1;
            totals[1] = 0;
            return;
        }
        const std::uint32_t before = remaining;
        totals[node.bound + 1] = 0;
        std::uint32_t sum = 0;
        for (int j = node.bound - 1; j >= 0; --j) {
            if (!excluded[j] && node.counts[j] > 0) {
                sum += node.counts[j];
                excluded[j] = 1;
                --remaining;
            }
            totals[j + 1] = sum;
        }
        const std::uint32_t after = remaining;
        std::uint32_t escape;
        // With no usable symbol the escape is the whole total of 1 and costs nothing; with no
        // symbol left for lower orders it gets no room.
        if (before == after) escape = 1;
        else if (after == 0) escape = 0;
        else escape = ((before - after) * after) / (node.peak * before) + 1;
        totals[0] = totals[1] + escape;
    }

    // Counts s at the order that coded it and above, not below; order -1 keeps its equal counts.
    // Coding has just visited these orders, so their `counts` exist.
    void update(int s, int k) {
        for (int order = k < 0 ? 0 : k; order <= max_order; ++order) {
            Node& node = *contexts[order + 1];
            node.counts[s] += 1;
            if (node.counts[s] > node.peak) node.peak = node.counts[s];
            if (s + 1 > node.bound) node.bound = static_cast<std::uint16_t>(s + 1);
            if (node.counts[s] == 255) halve(node);
        }
        current_order = max_order;
        std::fill(excluded.begin(), excluded.end(), 0);
        remaining = symbol_count;
    }

    // Halving rounds down and keeps the order of the counts, so half the peak is still the peak.
    // The bound has to be searched anew, as counts of 1 vanish.
    static void halve(Node& node) {
        for (int j = 0; j < node.bound; ++j) node.counts[j] >>= 1;
        node.peak >>= 1;
        int bound = 0;
        for (int j = 0; j < static_cast<int>(node.counts.size()); ++j)
            if (node.counts[j] != 0) bound = j + 1;
        node.bound = static_cast<std::uint16_t>(bound);
    }

    static void halve_tree(Node& node) {
        for (auto& child : node.children)
            if (child) halve_tree(*child);
        if (!node.counts.empty()) halve(node);
    }
};

// Has no escapes: it codes and counts only in the node of max_order, or in minus_one when
// max_order is -1. Nodes in between merely lead there.
class BinaryModel {
public:
    BinaryModel(int context_count, int max_order)
        : context_count(context_count), max_order(max_order), contexts(max_order + 2, nullptr) {
        minus_one.counts = {1, 1};
        minus_one.total = 2;
        root.children.resize(context_count);
        contexts[0] = &minus_one;
        if (max_order >= 0) contexts[1] = &root;
        for (int k = 1; k <= max_order; ++k) {
            auto node = std::make_unique<Node>();
            if (k < max_order) node->children.resize(context_count);
            contexts[k + 1] = node.get();
            contexts[k]->children[0] = std::move(node);
        }
    }

    void shift_context(int c) {
        if (c < 0 || max_order < 1) return;
        for (int k = max_order; k >= 1; --k) {
            Node* below = contexts[k];
            if (!below->children[c]) {
                below->children[c] = std::make_unique<Node>();
                if (k < max_order) below->children[c]->children.resize(context_count);
            }
            contexts[k + 1] = below->children[c].get();
        }
    }

    void encode(Encoder& coder, int bit) {
        Node& node = coding_node();
        const std::uint32_t c0 = node.counts[0], t = node.total;
        if (bit == 0) coder.encode(0, c0, t);
        else coder.encode(c0, t, t);
        update(node, bit);
    }

    int decode(Decoder& coder) {
        Node& node = coding_node();
        const std::uint32_t c0 = node.counts[0], t = node.total;
        // Bit 0 owns [0, c0), so any larger result, even one past the total, reads as 1.
        const int bit = coder.decode_count(t) >= c0 ? 1 : 0;
        if (bit == 0) coder.decode_range(0, c0);
        else coder.decode_range(c0, t);
        update(node, bit);
        return bit;
    }

    // Reaches root's tree only, so it changes nothing for a model of max_order -1.
    void halve_counts() { halve_tree(root); }

    int context_count, max_order;
    std::vector<Node*> contexts;
    Node minus_one, root;

private:
    Node& coding_node() {
        Node& node = *contexts[max_order + 1];
        if (node.counts.empty()) {
            node.counts = {1, 1};
            node.total = 2;
        }
        return node;
    }
    // Counts stay at 1 or more, so both bits can still be coded: {255, 1} becomes {127, 1}, total
    // 128.
    static void halve(Node& node) {
        for (auto& count : node.counts) count = count / 2 > 1 ? count / 2 : 1;
        node.total = node.counts[0] + node.counts[1];
    }
    static void update(Node& node, int bit) {
        node.counts[bit] += 1;
        node.total += 1;
        if (node.counts[bit] == 255) halve(node);
    }
    static void halve_tree(Node& node) {
        for (auto& child : node.children)
            if (child) halve_tree(*child);
        if (!node.counts.empty()) halve(node);
    }
};

}  // namespace reference
