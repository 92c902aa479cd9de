#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/machine/MachineContent.h"

// The built-in machines: the demo computer that a first start creates, and the large
// generated one of the benchmarks. Internal to platform/machine.
class DemoMachine {
public:
    // HOST1 in the domain SALES; see the README's "The demo machine" for what it holds.
    static nlohmann::json Description();
    // One scope GENERATED (the computer's primary domain) of `users` accounts, `withEntries`
    // of them (spread evenly) with entries on c: cycling through an entry well under its
    // limit, one over it and one without a limit. The demo's message tables.
    static MachineContent Generated(int32_t users, int32_t withEntries);
    // The message tables of both machines.
    static nlohmann::json Messages();
};
