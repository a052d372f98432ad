#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <cstdint>

// DNS queries and answers on the wire (RFC 1035, SRV from RFC 2782), for the
// lookups that must go to one given name server. Pure functions: no sockets.
namespace DnsMessage {

enum RecordType : uint16_t { A = 1, SRV = 33 };

struct ServiceRecord
{
    QString target;
    uint16_t port = 0;
    uint16_t weight = 0;
    uint16_t priority = 0;
};

// A standard query with recursion desired for one name and type. Empty when
// the name cannot be encoded (a label longer than 63 bytes, an empty label,
// a name longer than 255 bytes).
QByteArray query(uint16_t id, const QString &name, RecordType type);

struct Answer
{
    bool valid = false; // a well-formed response to our query
    QString error;      // empty: the server answered without error
    QList<QHostAddress> addresses;
    QList<ServiceRecord> services;
};

// Reads a response to the query (id, name, type). Not valid when it is not a
// response to that query or when any length in it runs past its end; then
// the caller goes on waiting for the right one.
Answer parseResponse(const QByteArray &message, uint16_t id, const QString &name, RecordType type);

// A response, for the reference name server in tests: the records answer the
// query named; rcode is the response code (0 for none).
QByteArray response(uint16_t id, const QString &name, RecordType type, int rcode,
                    const QList<QHostAddress> &addresses, const QList<ServiceRecord> &services);

} // namespace DnsMessage
