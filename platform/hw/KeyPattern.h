#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HW {

// A pattern for the store's keys, matched against a whole key: characters
// stand for themselves, '.' for any character, '[...]' for one of a set
// (ranges 'a-z', '^' first for the others), '\' takes the next character
// as it is, and '*', '+', '?' after any of these repeat it any number of
// times, at least once, or at most once. Matching takes time in proportion
// to the key's length times the pattern's, whatever the pattern. Grouping,
// alternatives and counted repeats are not understood: such a pattern is
// refused, as is one that is malformed.
class KeyPattern {
public:
    static std::optional<KeyPattern> compile(std::string_view);

    bool matches(std::string_view key) const;

private:
    struct Item {
        // The characters the item takes: a set of bytes.
        std::vector<bool> accepts = std::vector<bool>(256, false);
        bool repeats { false };
        bool optional { false };
    };

    std::vector<Item> m_items;
};

} // namespace HW
