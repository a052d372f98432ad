#pragma once

#include "nettests/icmpping/iservice.h"
#include "nettests/traceroute/iservice.h"

#include <QPair>

class QObject;

// Creates the traceroute service and the ICMP ping service, both with the
// given parent, each with its own ICMP handle.
QPair<Traceroute::IService *, ICMPPing::IService *> createICMPServices(QObject *parent);
