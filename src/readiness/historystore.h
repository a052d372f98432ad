#pragma once

#include "readiness/historyrecord.h"
#include "readiness/historywriter.h"

#include <QObject>
#include <QThread>

namespace Readiness {

class HistoryWriter;

// The probe's side of the local history: hands each finished test to a
// writer on a thread of its own, so that a slow disk or a locked database
// never delays a test or the posting of its result.
class HistoryStore : public QObject
{
    Q_OBJECT
public:
    explicit HistoryStore(const QString &path,
                          HistoryWriter::Options options = HistoryWriter::Options(),
                          QObject *parent = nullptr);
    ~HistoryStore() override;

    QString path() const { return databasePath; }

public slots:
    // Returns at once; the row is written later.
    void record(const Readiness::HistoryRecord &record);

signals:
    // After each write, true when the row is stored; delivered on the
    // store's thread. The window refreshes on it.
    void recordWritten(bool stored);

private:
    QString databasePath;
    QThread thread;
    HistoryWriter *writer;
};

} // namespace Readiness
