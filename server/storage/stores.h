#pragma once

#include "storage/auditlog.h"
#include "storage/destinationstore.h"
#include "storage/killswitchstore.h"
#include "storage/operatorstore.h"
#include "storage/orderstore.h"
#include "storage/prequalstore.h"
#include "storage/probestore.h"
#include "storage/resultstore.h"
#include "storage/sessionstore.h"
#include "storage/tenantstore.h"
#include "storage/verdictstore.h"

namespace Cloud {

class Database;

// Every store over one database, handed around as one.
struct Stores
{
    explicit Stores(Database &database)
        : tenants(database), probes(database), orders(database), results(database),
          killSwitches(database), destinations(database), operators(database), audit(database),
          prequals(database), sessions(database), verdicts(database)
    {
    }

    TenantStore tenants;
    ProbeStore probes;
    OrderStore orders;
    ResultStore results;
    KillSwitchStore killSwitches;
    DestinationStore destinations;
    OperatorStore operators;
    AuditLog audit;
    PrequalStore prequals;
    SessionStore sessions;
    VerdictStore verdicts;
};

} // namespace Cloud
