#pragma once

#include <utility>

namespace Base {

// An open file descriptor and the duty to close it: closed when its owner
// goes, unless released first. Move-only; an empty one holds -1. Any thread
// may own one; one owner at a time.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    FileDescriptor(FileDescriptor&& other)
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    FileDescriptor& operator=(FileDescriptor&& other)
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Hands the descriptor to the caller, who closes it.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held, and holds the one given.
    void reset(int fd = -1);

private:
    int m_fd { -1 };
};

} // namespace Base
