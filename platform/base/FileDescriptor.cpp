/*
 * Closes the old descriptor on destruction, move assignment or reset.
 */
#include "FileDescriptor.h"
#include <unistd.h>

namespace Base {

void FileDescriptor::reset(int fd)
{
    // Resetting to the descriptor already held keeps it open.
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace Base
