#pragma once

#include "readiness/report.h"

#include <QJsonObject>
#include <QString>

namespace Cloud {

class ResultStore;

// A probe's voice-readiness verdicts made from the results it posted, by the
// same verdict code the probe's own qova-readiness runs on its history.
class ProbeReadiness
{
public:
    explicit ProbeReadiness(ResultStore &results) : results(results) {}

    // The report in qova-readiness's JSON form.
    QJsonObject of(const QString &probeCode, qint64 nowMs);
    // The worst level of the verdicts, by name ("green", ... "unknown").
    QString worstOf(const QString &probeCode, qint64 nowMs);

private:
    Readiness::Report reportOf(const QString &probeCode, qint64 nowMs);

    ResultStore &results;
};

} // namespace Cloud
