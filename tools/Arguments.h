#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option a command understands: "--name" alone, or "--name VALUE" (also
// written "--name=VALUE").
struct Option {
    enum class Value : uint8_t {
        None,
        Required,
    };

    std::string_view name;
    Value value { Value::None };
    std::string_view valueName;
    std::string_view description;
};

// The command line of one command, checked against the command's options:
// an option it does not know, a missing value or a value given to an option
// that takes none is an error with a message for the user. "--" ends the
// options; an option given twice keeps its last value.
class Arguments {
public:
    static std::optional<Arguments> parse(
        std::span<std::string const> words, std::span<Option const> options, std::string& error);

    bool has(std::string_view option) const;
    std::optional<std::string> value(std::string_view option) const;
    std::vector<std::string> const& operands() const { return m_operands; }

    // The option's value as a whole number in [minimum, maximum]; nothing
    // with a message for the user when it is something else. Absent: the
    // fallback.
    std::optional<int64_t> integer(std::string_view option, int64_t fallback, int64_t minimum,
        int64_t maximum, std::string& error) const;

private:
    struct Given {
        std::string name;
        std::string value;
    };

    std::vector<Given> m_given;
    std::vector<std::string> m_operands;
};
