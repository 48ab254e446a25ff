// MigrationAgent: converts what earlier releases stored into the current
// layout of the store, showing its progress, then quits on its own.

#include "Application.h"
#include "ConsoleStatus.h"
#include "MigrationAgent.h"
#include <csignal>
#include <cstdio>
#include <string_view>
#include <unistd.h>

#ifndef QUORVEL_VERSION
#    define QUORVEL_VERSION "unknown"
#endif

namespace {

constexpr std::string_view usage
    = "Usage: MigrationAgent [--help | --version]\n\n"
      "Converts the monitoring sessions, battery snapshots and log file that earlier\n"
      "releases kept under ~/Library/Application Support/Quorvel into the current\n"
      "layout, shows what it is doing, and quits when done. Nothing is removed before\n"
      "its new copy has been written.\n\n"
      "Options:\n"
      "  --help      Show this help and exit.\n"
      "  --version   Show the version and exit.\n";

}

int main(int argc, char** argv)
{
    if (argc > 1) {
        std::string_view option = argv[1];
        bool known = option == "--help" || option == "--version";
        if (argc == 2 && option == "--help") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        if (argc == 2 && option == "--version") {
            std::printf("MigrationAgent %s\n", QUORVEL_VERSION);
            return 0;
        }
        std::fprintf(stderr, "MigrationAgent: unexpected argument '%s'\nTry 'MigrationAgent --help'.\n",
            known ? argv[2] : argv[1]);
        return 1;
    }

    // A reader of our output that goes away must not stop the conversion.
    std::signal(SIGPIPE, SIG_IGN);

    auto status = ConsoleStatus::create(STDOUT_FILENO);
    MigrationAgent agent(*status, *status);
    Application application(agent);
    return application.run();
}
