#include "reversetracerouterequest.h"

#include <QtEndian>

QByteArray ReverseTracerouteRequest::encode() const
{
    QByteArray bytes(Size, '\0');
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    qToBigEndian<quint16>(Magic, out);
    out[2] = depth;
    return bytes;
}

std::optional<ReverseTracerouteRequest> ReverseTracerouteRequest::decode(const char *data,
                                                                         qsizetype size)
{
    if (size < Size)
        return std::nullopt;
    const uchar *in = reinterpret_cast<const uchar *>(data);
    if (qFromBigEndian<quint16>(in) != Magic)
        return std::nullopt;
    ReverseTracerouteRequest request;
    request.depth = in[2];
    return request;
}
