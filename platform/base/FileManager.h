#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The file operations the model needs, on plain paths. Every write replaces
// its file atomically (a temporary file in the same folder, flushed to disk,
// then renamed over the old one), so a crash or a full disk leaves either
// the old file or the new one, never half of one. Functions report failure
// with false or nothing and never throw.
class FileManager {
public:
    static std::optional<std::vector<uint8_t>> contentsAtPath(std::string const& path);
    static bool writeAtomically(std::string const& path, std::span<uint8_t const> bytes);
    static bool fileExistsAtPath(std::string const& path);
    static bool isDirectoryAtPath(std::string const& path);
    // Makes the folder and, with intermediates, the folders above it.
    static bool createDirectoryAtPath(std::string const& path, bool withIntermediateDirectories);
    // Removes a file or a whole folder tree.
    static bool removeItemAtPath(std::string const& path);
    // Renames without ever replacing an existing file at the destination.
    static bool moveItemAtPath(std::string const& from, std::string const& to);
    // Removes every entry of the folder, each whole, and keeps the folder;
    // goes on after a failure and answers whether every removal succeeded. A
    // folder that is empty or cannot be listed answers true.
    static bool emptyDirectoryAtPath(std::string const& path);
    // The names in a folder, without "." and "..", sorted; nothing when the
    // folder cannot be read.
    static std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(std::string const& path);
    // Seconds since 1970 of the last modification, or nothing.
    static std::optional<double> modificationDateOfItemAtPath(std::string const& path);

    static std::string homeDirectory();
    // "~" and "~/..." with the home folder put in.
    static std::string expandTilde(std::string const& path);
    static std::string joinPath(std::string const& folder, std::string const& name);
};
