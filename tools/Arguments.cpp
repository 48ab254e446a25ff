/*
 * Splits a command's words into options and operands, then answers questions about them. parse
 * goes through the words once, checks each option against the given table and stops at the first
 * error with a message; the lookups then read the options in the order they were given.
 */
#include "Arguments.h"
#include <algorithm>
#include <charconv>

std::optional<Arguments> Arguments::parse(
    std::span<std::string const> words, std::span<Option const> options, std::string& error)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        // Operands may stand between options, and a lone "-" is one of them. A word such as "-5"
        // is an operand only after "--".
        if (optionsEnded || !word.starts_with("-") || word == "-") {
            arguments.m_operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!word.starts_with("--")) {
            error = "unknown option '" + std::string(word) + "'";
            return std::nullopt;
        }
        auto body = word.substr(2);
        std::optional<std::string_view> attached;
        // Splits at the first '=', so "--name=a=b" gives the value "a=b", and "--name=" gives an
        // empty value rather than a missing one.
        if (auto equals = body.find('='); equals != std::string_view::npos) {
            attached = body.substr(equals + 1);
            body = body.substr(0, equals);
        }
        auto known = std::find_if(
            options.begin(), options.end(), [&](Option const& option) { return option.name == body; });
        if (known == options.end()) {
            error = "unknown option '--" + std::string(body) + "'";
            return std::nullopt;
        }
        Given given { std::string(body), {} };
        if (known->value == Option::Value::None) {
            if (attached) {
                error = "option '--" + std::string(body) + "' takes no value";
                return std::nullopt;
            }
        } else if (attached) {
            given.value = *attached;
        } else if (i + 1 < words.size()) {
            // Takes the next word whatever it looks like, even "--" or another option, and steps
            // over it.
            given.value = words[++i];
        } else {
            error = "option '--" + std::string(body) + "' needs a value (" + std::string(known->valueName)
                + ")";
            return std::nullopt;
        }
        arguments.m_given.push_back(std::move(given));
    }
    return arguments;
}

bool Arguments::has(std::string_view option) const
{
    return std::any_of(
        m_given.begin(), m_given.end(), [&](Given const& given) { return given.name == option; });
}

std::optional<std::string> Arguments::value(std::string_view option) const
{
    // Searches from the back, so the last of several values wins. An option that takes no value
    // yields an empty text, not nothing.
    for (auto it = m_given.rbegin(); it != m_given.rend(); ++it) {
        if (it->name == option)
            return it->value;
    }
    return std::nullopt;
}

std::optional<int64_t> Arguments::integer(
    std::string_view option, int64_t fallback, int64_t minimum, int64_t maximum, std::string& error) const
{
    // The fallback is returned as it is, without a check against the range.
    auto text = value(option);
    if (!text)
        return fallback;
    int64_t number = 0;
    auto [end, status] = std::from_chars(text->data(), text->data() + text->size(), number);
    // from_chars stops at the first character that does not fit: "12x" gives 12 with the end
    // before the 'x', so the end must be compared too. Numbers beyond int64_t fail through status.
    if (text->empty() || status != std::errc() || end != text->data() + text->size() || number < minimum
        || number > maximum) {
        error = "option '--" + std::string(option) + "' needs a whole number from " + std::to_string(minimum)
            + " to " + std::to_string(maximum) + ", not '" + *text + "'";
        return std::nullopt;
    }
    return number;
}
