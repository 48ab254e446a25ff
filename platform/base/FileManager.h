#pragma once

#include <cstdint>
#include <optional>
#include <platform/base/Error.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// The file operations the model needs, on plain paths. Every write replaces
// its file atomically (a temporary file in the same folder, flushed to disk,
// then renamed over the old one), so a crash or a full disk leaves either
// the old file or the new one, never half of one. Functions report failure
// with false or nothing and never throw.
//
// Reads open without blocking and take regular files only, so that a FIFO
// or a device where a file should be cannot hang or flood the reader; each
// read has a size limit that fits what is read.
class FileManager {
public:
    // Files being written are named so until they are whole (see FileBatch).
    static constexpr std::string_view temporaryPrefix = ".quorvel-write-";

    static constexpr uint64_t defaultReadLimit = uint64_t(256) << 20;

    // The bytes of a regular file of at most `limit` bytes. The error, in the
    // file, says "no such file" (code ENOENT, also for a path through a
    // missing folder), "a folder, not a file" (EISDIR), what else stands
    // there ("a FIFO, not a regular file", "a device, …", "a socket, …";
    // EINVAL), "larger than 256 MiB" (EFBIG) or "cannot be read" (the
    // system's number).
    static ErrorOr<std::vector<uint8_t>> readFile(std::string const& path, uint64_t limit = defaultReadLimit);
    // The same into `bytes`, whose room is used again: a reader of many files
    // keeps one buffer. `bytes` is empty after an error.
    static ErrorOr<void> readFile(
        std::string const& path, std::vector<uint8_t>& bytes, uint64_t limit = defaultReadLimit);
    static std::optional<std::vector<uint8_t>> contentsAtPath(
        std::string const& path, uint64_t limit = defaultReadLimit)
    {
        auto contents = readFile(path, limit);
        if (contents.isError())
            return std::nullopt;
        return std::move(contents).value();
    }
    // "1.5 GiB", "120 KiB", "17 bytes".
    static std::string describeSize(uint64_t bytes);

    // One file through a FileBatch of its own.
    static bool writeAtomically(std::string const& path, std::span<uint8_t const> bytes);
    static bool fileExistsAtPath(std::string const& path);
    static bool isDirectoryAtPath(std::string const& path);
    // Makes the folder and, with intermediates, the folders above it. A
    // folder already there (made by another process a moment ago, say)
    // counts as made; a file or anything else in its place does not.
    static bool createDirectoryAtPath(std::string const& path, bool withIntermediateDirectories);
    // Removes a file or a whole folder tree.
    static bool removeItemAtPath(std::string const& path);
    // Renames without ever replacing an existing file at the destination.
    // A destination that is another name of the same file (a move stopped
    // between its steps) is no obstacle: the move is finished.
    static bool moveItemAtPath(std::string const& from, std::string const& to);
    // Removes every entry of the folder, each whole, and keeps the folder;
    // goes on after a failure and answers whether every removal succeeded. A
    // folder that is empty or cannot be listed answers true.
    static bool emptyDirectoryAtPath(std::string const& path);
    // The names in a folder, without "." and "..", sorted; nothing when the
    // folder cannot be read.
    static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(std::string const& path);
    // Removes the temporary files that writes into the folder left behind
    // when their process was killed: those that no live writer holds.
    static void removeStaleTemporaryFiles(std::string const& folder);
    // Seconds since 1970 of the last modification, or nothing.
    static std::optional<double> modificationDateOfItemAtPath(std::string const& path);

    // The process's file-creation mask, read without changing it.
    static unsigned currentUmask();

    static std::string homeDirectory();
    // "~" and "~/..." with the home folder put in.
    static std::string expandTilde(std::string const& path);
    static std::string joinPath(std::string const& folder, std::string const& name);
};

} // namespace Base
