#include "udppingprobe.h"

UDPPingProbe::UDPPingProbe(int sequence, QObject *parent)
    : QObject(parent), sequenceNumber(quint16(sequence))
{
}

void UDPPingProbe::markSent()
{
    sent.start();
    roundTripMs = -1;
}

void UDPPingProbe::markReceived()
{
    if (sent.isValid())
        roundTripMs = sent.elapsed();
}
