// TCP connect: the handler that starts a TCP test and the slot that takes its
// result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/tcp/tcp.h"
#include "platform/logtext.h"

#include <QDebug>

bool Zelk::handleTCP(QUuid testCode, QHostInfo destination, QString arg)
{
    qDebug() << "Zelk::handleTCP" << testCode;
    bool converted = false;
    const quint16 port = arg.toUShort(&converted, 10);
    if (!converted) {
        qWarning().noquote() << "Error: Could not convert port " + LogText::escaped(arg);
        return false;
    }

    QSharedPointer<TCP> test(new TCP(testCode, destination, port));
    tcpTests.insert(testCode, test);
    connect(test.data(), &TCP::tcpFinished, this, &Zelk::handleTCPFinished, Qt::DirectConnection);
    if (!test->start()) {
        tcpTests.remove(testCode);
        return false;
    }
    return true;
}

void Zelk::handleTCPFinished(QUuid testCode, QJsonObject logData)
{
    handleTestFinished(testCode, ResultName::TCP, logData);
    // The test ends inside one of its socket's signals: delete it later.
    releaseLater(tcpTests.take(testCode));
}
