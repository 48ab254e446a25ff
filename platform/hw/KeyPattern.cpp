/*
 * Turns a small pattern language into a list of byte sets and runs that list over whole keys.
 * compile() makes one item for each plain character, '.', escape or set, while a repeat mark
 * alters the item before it instead of adding one. matches() walks the items without changing
 * them, so one compiled pattern can serve many keys.
 */
#include "KeyPattern.h"

namespace HW {

std::optional<KeyPattern> KeyPattern::compile(std::string_view text)
{
    KeyPattern pattern;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        Item item;
        switch (c) {
        case '*':
        case '+':
        case '?': {
            if (pattern.m_items.empty())
                return std::nullopt;
            auto& last = pattern.m_items.back();
            // A second quantifier ("a**", "a+?") means something else in
            // full regular expressions: refused rather than guessed.
            if (i > 0 && (text[i - 1] == '*' || text[i - 1] == '+' || text[i - 1] == '?')
                && !(i > 1 && text[i - 2] == '\\'))
                return std::nullopt;
            // '*' sets both flags, '+' sets repeats alone and '?' sets optional alone. "ab?" thus
            // gives two items, the second optional, and takes "a" and "ab".
            last.repeats = last.repeats || c != '?';
            last.optional = last.optional || c != '+';
            ++i;
            continue;
        }
        case '(':
        case ')':
        case '|':
        case '{':
        case '}':
        case '^':
        case '$':
        case ']':
            return std::nullopt;
        case '.':
            item.accepts.assign(256, true);
            ++i;
            break;
        case '\\':
            if (i + 1 >= text.size())
                return std::nullopt;
            item.accepts[static_cast<unsigned char>(text[i + 1])] = true;
            i += 2;
            break;
        case '[': {
            size_t at = i + 1;
            bool negated = at < text.size() && text[at] == '^';
            if (negated)
                ++at;
            bool closed = false;
            // A ']' right after '[' or '[^' belongs to the set instead of closing it: "[]a]" takes
            // ']' and 'a'.
            bool first = true;
            while (at < text.size()) {
                if (text[at] == ']' && !first) {
                    closed = true;
                    ++at;
                    break;
                }
                first = false;
                unsigned char low = static_cast<unsigned char>(text[at]);
                if (low == '\\') {
                    if (at + 1 >= text.size())
                        return std::nullopt;
                    low = static_cast<unsigned char>(text[++at]);
                }
                unsigned char high = low;
                // A '-' just before the closing ']' stands for itself: "[a-c]" takes a, b and c,
                // but "[a-]" takes a and '-'.
                if (at + 2 < text.size() && text[at + 1] == '-' && text[at + 2] != ']') {
                    high = static_cast<unsigned char>(text[at + 2]);
                    if (high < low)
                        return std::nullopt;
                    at += 2;
                }
                // The counter is wider than a byte: an unsigned char could not pass a high of 255,
                // and the loop would not end.
                for (unsigned value = low; value <= high; ++value)
                    item.accepts[value] = true;
                ++at;
            }
            if (!closed)
                return std::nullopt;
            if (negated)
                item.accepts.flip();
            i = at;
            break;
        }
        default:
            item.accepts[static_cast<unsigned char>(c)] = true;
            ++i;
            break;
        }
        pattern.m_items.push_back(std::move(item));
    }
    return pattern;
}

bool KeyPattern::matches(std::string_view key) const
{
    // The items as states of an automaton, all followed at once: state i
    // waits for item i, state n has matched every item.
    size_t count = m_items.size();
    std::vector<bool> states(count + 1, false);
    // Adds the states reached by skipping optional items. One ascending pass is enough, because a
    // skip leads to the next state, which is looked at afterwards.
    auto close = [&](std::vector<bool>& set) {
        for (size_t i = 0; i < count; ++i) {
            if (set[i] && m_items[i].optional)
                set[i + 1] = true;
        }
    };
    states[0] = true;
    close(states);
    std::vector<bool> next(count + 1, false);
    for (char c : key) {
        std::fill(next.begin(), next.end(), false);
        bool any = false;
        for (size_t i = 0; i < count; ++i) {
            if (!states[i] || !m_items[i].accepts[static_cast<unsigned char>(c)])
                continue;
            next[i + 1] = true;
            // A repeating item also keeps its own state: with "a+", the first 'a' sets states 0
            // and 1, so a second 'a' still finds item 0 waiting.
            if (m_items[i].repeats)
                next[i] = true;
            any = true;
        }
        if (!any)
            return false;
        close(next);
        states.swap(next);
    }
    return states[count];
}

} // namespace HW
