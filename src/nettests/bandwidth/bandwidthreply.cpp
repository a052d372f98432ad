#include "bandwidthreply.h"

#include <QtEndian>

QByteArray BandwidthReply::encode() const
{
    QByteArray bytes(Size, '\0');
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    qToBigEndian<quint32>(magic, out);
    qToBigEndian<quint32>(upstream, out + 4);
    qToBigEndian<quint32>(downstream, out + 8);
    qToBigEndian<quint32>(duration, out + 12);
    return bytes;
}

std::optional<BandwidthReply> BandwidthReply::decode(const char *data, qsizetype size)
{
    if (size < Size)
        return std::nullopt;
    const uchar *in = reinterpret_cast<const uchar *>(data);
    BandwidthReply reply;
    reply.magic = qFromBigEndian<quint32>(in);
    reply.upstream = qFromBigEndian<quint32>(in + 4);
    reply.downstream = qFromBigEndian<quint32>(in + 8);
    reply.duration = qFromBigEndian<quint32>(in + 12);
    return reply;
}
