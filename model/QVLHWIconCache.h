#pragma once

#include <memory>
#include <string>

namespace Model {

// The name of the icon shown for a machine model. The table from exact model identifiers
// to image names is the resource "hardwareicons.plist", loaded once on first
// use and kept (a failed load is not retried: every model then shows the
// "unknown" image). Class operations only; safe on any thread.
class QVLHWIconCache {
public:
    QVLHWIconCache() = delete;

    // The name of the image the table gives for the model, else "unknown";
    // the drawing side makes the image (Gfx::Image::imageNamed()).
    static std::string imageNameForModel(std::string const& model);
};

} // namespace Model
