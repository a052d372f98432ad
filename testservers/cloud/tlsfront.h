#pragma once

#include <QtGlobal>

class QTcpServer;

// A TLS terminator running natively beside the suites, for a platform whose
// TLS cannot serve in-process (Schannel under Wine does not complete a
// server handshake). QOVA_TLS_FRONT names the first of the suite's loopback
// ports; slot i accepts TLS on first+2i and forwards to plain HTTP on
// first+2i+1, the first six slots with the certificate the test CA signed,
// the next three with the untrusted one (tests/windows/tls-front.sh starts it).
class TlsFront
{
public:
    static bool isConfigured();
    // Listens on the plain port of the first free slot of the kind asked for
    // and returns its TLS port, or 0 when every such slot is taken.
    static quint16 listen(QTcpServer *server, bool untrusted);
};
