#include "nettests/icmp/icmpservices.h"

#include "nettests/icmpping/winapiservice.h"
#include "nettests/traceroute/winapiservice.h"

QPair<Traceroute::IService *, ICMPPing::IService *> createICMPServices(QObject *parent)
{
    return {new Traceroute::WinAPIService(parent), new ICMPPing::WinAPIService(parent)};
}
