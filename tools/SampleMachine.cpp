/*
 * Points a machine without a battery at the bundled sample by changing the environment of the
 * running process, then has the batteries counted anew.
 */
#include "SampleMachine.h"
#include <cstdio>
#include <cstdlib>
#include <model/LocalBatteryManager.h>
#include <platform/base/Bundle.h>
#include <string>

bool showSampleMachineWhenNoBattery(std::string_view program, bool rootGiven)
{
    // A given root is respected without counting batteries, even if it has none.
    if (rootGiven || Model::LocalBatteryManager::installedBatteries() > 0)
        return false;
    auto sample = Base::Bundle::mainBundle().resourcePath() + "/sample-machine";
    std::fprintf(stderr, "%.*s: this machine has no battery; showing the sample laptop in %s\n",
        static_cast<int>(program.size()), program.data(), sample.c_str());
    ::setenv("QUORVEL_ROOT", sample.c_str(), 1);
    // Comes after setenv(): the count above was taken with the former root and must not stand for
    // the sample.
    Model::LocalBatteryManager::resetInstalledBatteriesForTesting();
    return true;
}
