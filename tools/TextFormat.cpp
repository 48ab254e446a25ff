/*
 * Turns battery figures and stored texts into what the commands print. Figures that mean "unknown"
 * become words or an empty optional, so callers choose their own placeholder. The two escaping
 * functions share the helpers for two-byte C1 controls and copy other bytes from 0x80 up
 * unchanged, which keeps UTF-8 text intact.
 */
#include "TextFormat.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <model/ZRSystemInformation.h>
#include <platform/base/StringUtils.h>

using namespace Base;
using namespace Model;

std::string timeEstimate(double seconds)
{
    if (std::isnan(seconds) || seconds < 0)
        return "not available";
    return compactDuration(seconds);
}

std::optional<int64_t> healthPercent(int64_t maxCapacity, int64_t designCapacity)
{
    if (maxCapacity <= 0 || designCapacity <= 0)
        return std::nullopt;
    // Computed in floating point and rounded to the nearest whole: 3333 of 5000 is 66.66 and gives
    // 67. A battery above its design capacity gives more than 100.
    return std::llround(double(maxCapacity) * 100.0 / double(designCapacity));
}

std::optional<std::string> bareMachineType(std::string_view machineType)
{
    if (machineType.starts_with("machineType:"))
        return std::nullopt;
    auto bare = ZRSystemInformation::withoutLengthCharacter(machineType);
    if (bare.empty())
        return std::nullopt;
    return bare;
}

namespace {

// A C1 control character as UTF-8 writes it: C2 80 to C2 9F.
bool isC1At(std::string_view text, size_t i)
{
    return uint8_t(text[i]) == 0xc2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80
        && uint8_t(text[i + 1]) <= 0x9f;
}

void appendC1Escape(std::string& result, uint8_t second)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(second));
    result += escape;
}

} // namespace

std::string terminalText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = uint8_t(text[i]);
        // Tested first, since neither byte of the pair is below 0x20; ++i consumes the second one.
        if (isC1At(text, i)) {
            appendC1Escape(result, uint8_t(text[++i]));
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            result += escape;
        } else {
            result += text[i];
        }
    }
    return result;
}

// Unlike terminalText, this also escapes quotes and backslashes, and writes newline and tab as \n
// and \t.
std::string quoted(std::string_view text)
{
    std::string result = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto byte = uint8_t(c);
        if (isC1At(text, i)) {
            appendC1Escape(result, uint8_t(text[++i]));
        } else if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\t') {
            result += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            result += escape;
        } else {
            result += c;
        }
    }
    result += '"';
    return result;
}
