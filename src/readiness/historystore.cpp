#include "readiness/historystore.h"

namespace Readiness {

HistoryStore::HistoryStore(const QString &path, HistoryWriter::Options options, QObject *parent)
    : QObject(parent), databasePath(path), writer(new HistoryWriter(path, std::move(options)))
{
    thread.setObjectName(QStringLiteral("history"));
    writer->moveToThread(&thread);
    // The writer's database connection belongs to the writer's thread, so
    // the writer must also end there.
    connect(&thread, &QThread::finished, writer, &QObject::deleteLater);
    connect(writer, &HistoryWriter::written, this, &HistoryStore::recordWritten,
            Qt::QueuedConnection);
    thread.start();
}

HistoryStore::~HistoryStore()
{
    // Queued behind the rows still waiting, so that those are written first;
    // each write is bounded by the writer's busy timeout.
    QMetaObject::invokeMethod(
        writer, [thread = &thread] { thread->quit(); }, Qt::QueuedConnection);
    thread.wait();
}

void HistoryStore::record(const HistoryRecord &record)
{
    QMetaObject::invokeMethod(
        writer, [writer = writer, record] { writer->write(record); }, Qt::QueuedConnection);
}

} // namespace Readiness
