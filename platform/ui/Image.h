#pragma once

#include <memory>
#include <platform/base/Object.h>
#include <string>

// A picture the program shows, known by name: the program's own images are
// the "<name>.png" files in the main bundle's "images" folder, found on first
// use; a program that brings other images registers them. For now an image
// is its name and the file it is drawn from; pixels come later.
//
// Images are immutable and shared. The registry of named images lives for
// the whole process and may be used from any thread.
class Image final : public Object {
public:
    // The registered image of that name, else the bundle's "<name>.png",
    // registered on the way; nothing when there is neither.
    static std::shared_ptr<Image> imageNamed(std::string const& name);
    // Registers (or replaces) the image of that name, drawn from path.
    // Nothing for an empty name or path.
    static std::shared_ptr<Image> registerImage(std::string const& name, std::string const& path);

    Image(std::string name, std::string path)
        : m_name(std::move(name))
        , m_path(std::move(path))
    { }

    std::string const& name() const { return m_name; }
    std::string const& path() const { return m_path; }

    std::string description() const override;

private:
    std::string m_name;
    std::string m_path;
};
