#pragma once

#include "View.h"
#include <string>

namespace GUI {

// A box that groups views under a title, or a separator line. Drawn by us:
// a primary box a thin frame with its title above, a separator a grey line
// across the middle. Interface-file keys: "boxType" (0 primary,
// 2 separator, 4 custom), "title".
class Box : public View {
    QUORVEL_CLASS(Box, View)

public:
    enum class Type : uint32_t {
        Primary = 0,
        Secondary = 1,
        Separator = 2,
        OldStyle = 3,
        Custom = 4,
    };

    bool initWithCoder(Base::Decoder&) override;

    virtual Type boxType() const { return m_type; }
    void setBoxType(Type);
    std::string const& title() const { return m_title; }
    void setTitle(std::string);

    void drawRect(Gfx::Rect const&) override;

private:
    Type m_type { Type::Primary };
    std::string m_title;
};

} // namespace GUI
