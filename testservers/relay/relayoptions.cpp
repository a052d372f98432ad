/*
 * Turns the option texts into a relay that is already listening. The route is checked first, as
 * the relay needs its server address; rewrites, drop share and delay are then applied, and the
 * port is opened last, so no traffic meets a half-configured relay. Each failure returns null with
 * a message, and the unique_ptr destroys a relay begun by then.
 */
#include "relayoptions.h"

#include "udprelay.h"

// error has to point to a string, as it is written without a check; on success it is left
// untouched.
std::unique_ptr<UdpRelay> RelayOptions::createRelay(const QHostAddress &bindAddress,
                                                    QString *error) const
{
    // The server address may be IPv6, so the port and address are split off
    // the ends.
    const int first = route.indexOf(QLatin1Char(':'));
    // "4000:::1:5000" splits at its first and last colon into port 4000, server ::1 and port 5000.
    // A route with one colon has both at the same place and is refused below.
    const int last = route.lastIndexOf(QLatin1Char(':'));
    bool listenOk = false;
    bool serverPortOk = false;
    const quint16 listenPort = quint16(route.left(first).toUInt(&listenOk));
    const QHostAddress server(route.mid(first + 1, last - first - 1));
    const quint16 serverPort = quint16(route.mid(last + 1).toUInt(&serverPortOk));
    if (first < 0 || last <= first || !listenOk || !serverPortOk || server.isNull()) {
        *error = QStringLiteral("Relay route must be <listen port>:<server address>:<server port>");
        return nullptr;
    }

    auto relay = std::make_unique<UdpRelay>(server, serverPort);
    for (const QString &rewrite : rewrites) {
        const int colon = rewrite.indexOf(QLatin1Char(':'));
        // The search starts behind the colon and takes the first equals sign, so <to> may contain
        // more of them. "up:a=b=c" replaces a with b=c. An empty <from> is refused, an empty <to>
        // is allowed.
        const int equals = rewrite.indexOf(QLatin1Char('='), colon + 1);
        const QString direction = rewrite.left(colon);
        if (colon < 0 || equals <= colon + 1 ||
            (direction != QLatin1String("up") && direction != QLatin1String("down"))) {
            *error = QStringLiteral("Relay rewrite must be up:<from>=<to> or down:<from>=<to>");
            return nullptr;
        }
        relay->addRewrite(
            direction == QLatin1String("up") ? UdpRelay::Upstream : UdpRelay::Downstream,
            rewrite.mid(colon + 1, equals - colon - 1).toUtf8(), rewrite.mid(equals + 1).toUtf8());
    }
    // An empty text leaves the relay's own setting alone; a given share, 0 and 1 included, applies
    // to both directions.
    if (!dropShare.isEmpty()) {
        bool ok = false;
        const double share = dropShare.toDouble(&ok);
        if (!ok || share < 0 || share > 1) {
            *error = QStringLiteral("Relay drop share must be between 0 and 1");
            return nullptr;
        }
        relay->setDropShare(UdpRelay::Upstream, share);
        relay->setDropShare(UdpRelay::Downstream, share);
    }
    if (!delayMs.isEmpty()) {
        const QStringList bounds = delayMs.split(QLatin1Char('-'));
        bool minOk = false;
        bool maxOk = false;
        // value() gives an empty string for a missing part, which fails to convert, so "50" is
        // refused, while "50-50" passes as a fixed delay. "-5-10" splits into three parts and
        // fails on the count.
        const int minMs = bounds.value(0).toInt(&minOk);
        const int maxMs = bounds.value(1).toInt(&maxOk);
        if (bounds.size() != 2 || !minOk || !maxOk || minMs < 0 || maxMs < minMs || maxMs > 10000) {
            *error = QStringLiteral("Relay delay must be <min>-<max> milliseconds");
            return nullptr;
        }
        relay->setDelay(UdpRelay::Upstream, minMs, maxMs);
        relay->setDelay(UdpRelay::Downstream, minMs, maxMs);
    }
    if (!relay->listen(bindAddress, listenPort)) {
        *error = QStringLiteral("Relay cannot listen on port %1").arg(listenPort);
        return nullptr;
    }
    return relay;
}
