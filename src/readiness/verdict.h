#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

namespace Readiness {

// Ordered from best to worst, so that the worst of several is their maximum.
enum class Level { Green, Amber, Red, Unknown };

// What one look at the history says about one question a customer asks
// ("will calls sound good here?"), with the figures it rests on, so that a
// support engineer can check the reasoning.
struct Verdict
{
    QString id;    // stable key for JSON and the window: "call_quality_up", ...
    QString title; // translated short name
    Level level = Level::Unknown;
    QString sentence;    // one translated, plain sentence
    QJsonObject figures; // the numbers it came from, with units in the key names
    QDateTime measured;  // UTC; invalid when nothing was measured
    // What the figures rest on that the sentence cannot say (the model's
    // assumptions), translated; empty when there is nothing to add.
    QString basis;
};

QString levelName(Level level);
// Worst of the known levels; Unknown only when every verdict is unknown (or
// there are none), because a missing measurement is not a fault of the line.
Level worstLevel(const QVector<Verdict> &verdicts);

} // namespace Readiness
