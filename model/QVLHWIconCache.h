#pragma once

#include <memory>
#include <string>

class Image;

// The icon shown for a machine model. The table from exact model identifiers
// to image names is the resource "hardwareicons.plist", loaded once on first
// use and kept (a failed load is not retried: every model then shows the
// "unknown" image). Class operations only; safe on any thread.
class QVLHWIconCache {
public:
    QVLHWIconCache() = delete;

    // The image named in the table for the model, else the image named
    // "unknown"; nothing when the program has no such image.
    static std::shared_ptr<Image> imageForModel(std::string const& model);
};
