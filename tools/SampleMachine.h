#pragma once

#include <string_view>

// The sample laptop shipped in the programs' resources, shown where this
// machine has no battery, so that a first run shows what the programs do.
// Called on the main thread, before anything reads the machine; it changes
// QUORVEL_ROOT, which every reader of the machine consults.

// When no --root was given (rootGiven false) and the machine in use (this
// one, or the one QUORVEL_ROOT names) has no battery, points QUORVEL_ROOT at
// the sample laptop and says so on standard error, after the program's name
// ("quorvel status", "quorvel-hud"). Answers whether it did.
bool showSampleMachineWhenNoBattery(std::string_view program, bool rootGiven);
