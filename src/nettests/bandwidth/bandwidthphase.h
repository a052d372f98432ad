#pragma once

// The three phases in the order they run, each on its own connection.
enum class BandwidthPhase {
    Up = 0,          // upload only
    Down = 1,        // download only
    Simultaneous = 2 // both at once
};
