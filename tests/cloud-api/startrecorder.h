#pragma once

#include "engine/testcatalogue.h"
#include "engine/zelk.h"

#include <QStringList>

// Puts a recording handler in place of the engine's test starts, so that the
// control channel and the cycles can be followed without running real tests
// against addresses outside this machine. Each start is recorded as
// "TYPE arguments".
struct StartRecorder
{
    enum Outcome {
        // The start fails at once, so the queue moves straight on.
        FailToStart,
        // The test stays running until the test finishes it.
        KeepRunning,
    };

    StartRecorder(Zelk &engine, Outcome outcome, const QStringList &types = testCosts().keys())
    {
        for (const QString &type : types) {
            engine.replaceTestHandler(type, [this, outcome](const CommandRequest &request) {
                starts.append(request.description());
                notes.append(request.getTestNote());
                if (outcome == KeepRunning)
                    running.append(request.getRunCode());
                return outcome == KeepRunning;
            });
        }
    }

    QStringList sortedStarts() const
    {
        QStringList sorted = starts;
        sorted.sort();
        return sorted;
    }

    QStringList starts;
    QStringList notes;
    QList<QUuid> running;
};
