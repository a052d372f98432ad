#include "bandwidthrequest.h"

#include <QtEndian>

QByteArray BandwidthRequest::encode() const
{
    QByteArray bytes(Size, '\0');
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    qToBigEndian<quint32>(Magic, out);
    qToBigEndian<quint32>(upstreamRate, out + 4);
    qToBigEndian<quint32>(downstreamRate, out + 8);
    qToBigEndian<quint32>(duration, out + 12);
    return bytes;
}

std::optional<BandwidthRequest> BandwidthRequest::decode(const char *data, qsizetype size)
{
    if (size < Size)
        return std::nullopt;
    const uchar *in = reinterpret_cast<const uchar *>(data);
    if (qFromBigEndian<quint32>(in) != Magic)
        return std::nullopt;
    BandwidthRequest request;
    request.upstreamRate = qFromBigEndian<quint32>(in + 4);
    request.downstreamRate = qFromBigEndian<quint32>(in + 8);
    request.duration = qFromBigEndian<quint32>(in + 12);
    return request;
}
