#pragma once

#include <string_view>

// One line of text telling the user what is going on. Used on the main
// thread only.
class StatusLabel {
public:
    virtual ~StatusLabel() = default;

    virtual void setText(std::string_view) = 0;
};
