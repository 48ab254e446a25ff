/*
 * Sends each status and its line end together as one string.
 */
#include "PlainConsoleStatus.h"
#include <string>

void PlainConsoleStatus::setText(std::string_view text)
{
    write(std::string(text) + '\n');
}
