#include "nettests/dns/dnsmessage.h"

#include <QUrl>

namespace DnsMessage {

namespace {

constexpr int headerSize = 12;
constexpr uint16_t classIn = 1;
constexpr int maxNameLength = 255;
// Compression pointers may only point backwards, but a hostile answer can
// still chain many of them; no honest name needs more than this.
constexpr int maxPointers = 64;

void put16(QByteArray &out, uint16_t value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void put32(QByteArray &out, uint32_t value)
{
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value & 0xffff));
}

uint16_t get16(const QByteArray &in, int offset)
{
    return uint16_t((uint8_t(in[offset]) << 8) | uint8_t(in[offset + 1]));
}

bool encodeName(QByteArray &out, const QString &name)
{
    QString trimmed = name;
    if (trimmed.endsWith(QLatin1Char('.')))
        trimmed.chop(1);
    const QByteArray ascii = QUrl::toAce(trimmed);
    if (ascii.isEmpty() || ascii.size() + 2 > maxNameLength)
        return false;
    for (const QByteArray &label : ascii.split('.')) {
        if (label.isEmpty() || label.size() > 63)
            return false;
        out.append(char(label.size()));
        out.append(label);
    }
    out.append('\0');
    return true;
}

// Reads a possibly compressed name at offset; on success sets the offset just
// past the name's place in the record (not past any pointer's target).
bool readName(const QByteArray &in, int &offset, QString *name)
{
    QByteArray result;
    int position = offset;
    int end = -1;
    for (int pointers = 0;;) {
        if (position >= in.size())
            return false;
        const uint8_t length = uint8_t(in[position]);
        if (length == 0) {
            if (end < 0)
                end = position + 1;
            break;
        }
        if ((length & 0xc0) == 0xc0) {
            if (position + 1 >= in.size() || ++pointers > maxPointers)
                return false;
            if (end < 0)
                end = position + 2;
            position = ((length & 0x3f) << 8) | uint8_t(in[position + 1]);
            continue;
        }
        if ((length & 0xc0) != 0 || position + 1 + length > in.size())
            return false;
        if (!result.isEmpty())
            result.append('.');
        result.append(in.mid(position + 1, length));
        if (result.size() > maxNameLength)
            return false;
        position += 1 + length;
    }
    offset = end;
    if (name)
        *name = QUrl::fromAce(result);
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    auto bare = [](QString s) {
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
        return s;
    };
    return bare(a).compare(bare(b), Qt::CaseInsensitive) == 0;
}

QString rcodeText(int rcode)
{
    // The texts the system resolver's lookups report, so that results read
    // the same whichever way a lookup went.
    switch (rcode) {
    case 1:
        return QStringLiteral("Server could not process query");
    case 2:
        return QStringLiteral("Server failure");
    case 3:
        return QStringLiteral("Non existent domain");
    case 4:
        return QStringLiteral("Server does not support this query");
    case 5:
        return QStringLiteral("Server refused to answer");
    default:
        return QStringLiteral("Invalid reply received");
    }
}

} // namespace

QByteArray query(uint16_t id, const QString &name, RecordType type)
{
    QByteArray out;
    put16(out, id);
    put16(out, 0x0100); // standard query, recursion desired
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    if (!encodeName(out, name))
        return {};
    put16(out, type);
    put16(out, classIn);
    return out;
}

Answer parseResponse(const QByteArray &message, uint16_t id, const QString &name, RecordType type)
{
    Answer answer;
    if (message.size() < headerSize || get16(message, 0) != id)
        return answer;
    const uint16_t flags = get16(message, 2);
    if (!(flags & 0x8000) || ((flags >> 11) & 0xf) != 0)
        return answer; // not a response, or not to a standard query
    const int questions = get16(message, 4);
    const int answers = get16(message, 6);
    int offset = headerSize;
    if (questions != 1)
        return answer;
    QString questionName;
    if (!readName(message, offset, &questionName) || offset + 4 > message.size() ||
        !sameName(questionName, name) || get16(message, offset) != type)
        return answer;
    offset += 4;

    for (int i = 0; i < answers; ++i) {
        if (!readName(message, offset, nullptr) || offset + 10 > message.size())
            return answer;
        const uint16_t recordType = get16(message, offset);
        const uint16_t recordClass = get16(message, offset + 2);
        const int length = get16(message, offset + 8);
        offset += 10;
        if (offset + length > message.size())
            return answer;
        const QByteArray data = message.mid(offset, length);
        if (recordClass == classIn && recordType == A && type == A) {
            if (length != 4)
                return answer;
            answer.addresses.append(
                QHostAddress((uint32_t(get16(data, 0)) << 16) | get16(data, 2)));
        } else if (recordClass == classIn && recordType == SRV && type == SRV) {
            if (length < 7)
                return answer;
            ServiceRecord record;
            record.priority = get16(data, 0);
            record.weight = get16(data, 2);
            record.port = get16(data, 4);
            // The target may point back into the whole message.
            int targetOffset = offset + 6;
            if (!readName(message, targetOffset, &record.target) || targetOffset > offset + length)
                return answer;
            answer.services.append(record);
        }
        offset += length;
    }
    const int rcode = flags & 0xf;
    if (rcode != 0)
        answer.error = rcodeText(rcode);
    answer.valid = true;
    return answer;
}

QByteArray response(uint16_t id, const QString &name, RecordType type, int rcode,
                    const QList<QHostAddress> &addresses, const QList<ServiceRecord> &services)
{
    QByteArray out;
    put16(out, id);
    put16(out, uint16_t(0x8180 | (rcode & 0xf)));
    put16(out, 1);
    put16(out, uint16_t(type == A ? addresses.size() : services.size()));
    put16(out, 0);
    put16(out, 0);
    encodeName(out, name);
    put16(out, type);
    put16(out, classIn);
    auto header = [&](uint16_t length) {
        put16(out, 0xc000 | headerSize); // the question's name
        put16(out, type);
        put16(out, classIn);
        put32(out, 60);
        put16(out, length);
    };
    if (type == A) {
        for (const QHostAddress &address : addresses) {
            header(4);
            put32(out, address.toIPv4Address());
        }
    } else {
        for (const ServiceRecord &record : services) {
            QByteArray target;
            encodeName(target, record.target);
            header(uint16_t(6 + target.size()));
            put16(out, record.priority);
            put16(out, record.weight);
            put16(out, record.port);
            out.append(target);
        }
    }
    return out;
}

} // namespace DnsMessage
