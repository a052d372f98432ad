#include "natbindingstress.h"

#include "nettests/natbinding/natbindingmessage.h"
#include "platform/truncateddatagram.h"

#include <QDebug>
#include <QMetaEnum>

namespace {
// A flood must not hold the event loop: the socket notifies again for what
// is left.
constexpr int MaxDatagramsPerPass = 64;
} // namespace

NatBindingStress::NatBindingStress(QUuid testCode, QHostAddress destination, quint16 identifier,
                                   int bindingCount, QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination), identifier(identifier),
      bindingCount(bindingCount), finishTimer(new QTimer(this))
{
    finishTimer->setSingleShot(true);
    finishTimer->setInterval(finishInterval(bindingCount));
    connect(finishTimer, &QTimer::timeout, this,
            &NatBindingStress::handleNatBindingStressTestFinished);
}

int NatBindingStress::answerDelay(int bindingCount)
{
    return int(bindingCount * 0.01 * 3 + 5);
}

int NatBindingStress::finishInterval(int bindingCount)
{
    return int((2 * bindingCount * 0.01 * 3 + 10) * 1000);
}

void NatBindingStress::start()
{
    for (int i = 0; i < bindingCount; ++i) {
        auto *socket = new QUdpSocket(this);
        connect(socket, &QUdpSocket::connected, this, &NatBindingStress::handleConnected);
        connect(socket, &QUdpSocket::readyRead, this, &NatBindingStress::handleNewData);
        connect(socket, &QUdpSocket::errorOccurred, this, &NatBindingStress::handleSocketError);
        socket->connectToHost(destination, ServerPort, QIODevice::ReadWrite);
    }
    finishTimer->start();
}

void NatBindingStress::handleConnected()
{
    auto *socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket)
        return;
    // Three copies at once, so a single lost datagram does not pass for a
    // refused mapping. The timers belong to the socket and go with it.
    for (int copy = 0; copy < 3; ++copy) {
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(nextSendDelay);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer] {
            sendRequest(socket);
            timer->deleteLater();
        });
        timer->start();
    }
    nextSendDelay += 30;
}

void NatBindingStress::sendRequest(QUdpSocket *socket)
{
    if (finishing)
        return;
    const QByteArray request = NatBindingMessage{NatBindingMessage::TestIdentifier, identifier,
                                                 testCode, quint16(answerDelay(bindingCount))}
                                   .encode();
    if (socket->write(request) != request.size())
        qDebug() << "Error: writeDatagram: " << socket->errorString();
}

void NatBindingStress::handleNewData()
{
    auto *socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket)
        return;
    // Qt stops notifying a UDP socket whose notification read nothing, so
    // every pass reads at least one datagram before it may stop.
    char buffer[88];
    for (int reads = 0;
         reads < MaxDatagramsPerPass && (reads == 0 || socket->hasPendingDatagrams()); ++reads) {
        const qint64 length = Platform::readTruncatedDatagram(*socket, buffer, sizeof buffer);
        if (length < 1)
            return;
        const auto answer = NatBindingMessage::decode(buffer, length);
        if (!answer) {
            qDebug() << "Error: Wrong size datagram received. Received: " << length << " bytes.";
            return;
        }
        if (answer->testIdentifier != NatBindingMessage::TestIdentifier) {
            qDebug() << "Error: Received wrong test identifier";
            continue;
        }
        if (!answer->belongsTo(testCode, identifier)) {
            qDebug() << "Error: Received wrong test code or identifier. Expected (" << testCode
                     << "," << identifier << "and received" << answer->testCode << ","
                     << answer->identifier;
            continue;
        }
        const quint16 localPort = socket->localPort();
        if (confirmedBindings.contains(localPort))
            return;
        confirmedBindings.insert(localPort);
        if (isNatBindingStressTestFinished()) {
            requestFinish();
            return;
        }
    }
}

bool NatBindingStress::isNatBindingStressTestFinished()
{
    return confirmedBindings.size() == bindingCount;
}

void NatBindingStress::handleSocketError(QAbstractSocket::SocketError error)
{
    // Reading a socket that has nothing left reports "would block" as an
    // error; only the notification that had a datagram behind it ends here.
    if (error == QAbstractSocket::TemporaryError)
        return;
    if (auto *socket = qobject_cast<QUdpSocket *>(sender()))
        qDebug() << "Socket Error "
                 << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error) << ":"
                 << socket->errorString();
    requestFinish();
}

void NatBindingStress::requestFinish()
{
    // An error on every socket, or one after the last confirmation, must not
    // end the test a second time.
    if (finishing)
        return;
    finishing = true;
    QMetaObject::invokeMethod(this, &NatBindingStress::handleNatBindingStressTestFinished,
                              Qt::QueuedConnection);
}

void NatBindingStress::handleNatBindingStressTestFinished()
{
    if (finished)
        return;
    finished = true;
    finishTimer->stop();
    const QJsonObject data{
        {QStringLiteral("destination"), destination.toString()},
        {QStringLiteral("nat_bindings_tested"), bindingCount},
        {QStringLiteral("nat_bindings_confirmed"), confirmedBindings.size()},
    };
    qDebug().noquote() << QString::asprintf("(%d) Bindings confirmed: [%d/%d]", int(identifier),
                                            int(confirmedBindings.size()), bindingCount);
    // Nothing goes out once the result is taken.
    for (QUdpSocket *socket : findChildren<QUdpSocket *>())
        socket->close();
    emit natBindingStressTestFinished(testCode, identifier, data);
}
