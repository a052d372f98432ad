#pragma once

#include "domain/order.h"
#include "storage/orderstore.h"
#include "storage/probestore.h"
#include "storage/resultstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QVector>

namespace Cloud {

// How the operator API shows its objects: times as ISO text in UTC, names
// in lower camel case as the probe's own command keys are.
namespace Representations {

// A probe that missed three polls (and a minute's grace) is late; one silent
// for an hour is gone.
constexpr qint64 lateAfterMs = 3 * 30 * 1000 + 60 * 1000;
constexpr qint64 silentAfterMs = 3600 * 1000;

QString isoTime(qint64 ms);
// Milliseconds from ISO text or from a number of milliseconds; empty when
// neither.
std::optional<qint64> timeOf(const QString &text);

QJsonObject probe(const Probe &probe, qint64 nowMs);
QJsonObject order(const Order &order, qint64 nowMs);
QJsonObject executionState(const ExecutionState &state);
QJsonObject result(const StoredResult &result);
// One row per result: received, probe, type, test code and the document as
// posted; a cell that a spreadsheet would run as a formula is quoted out.
QByteArray resultsCsv(const QVector<StoredResult> &results);

} // namespace Representations

} // namespace Cloud
