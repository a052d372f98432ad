#pragma once

// Combined figures of all channels of a UDP stream test.
struct UDPStreamStats
{
    float upstreamJitter = 0; // ms
    float upstreamLossRatio = 0;
    float downstreamJitter = 0; // ms
    float downstreamLossRatio = 0;
};
