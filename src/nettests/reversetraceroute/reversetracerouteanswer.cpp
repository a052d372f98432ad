#include "reversetracerouteanswer.h"

#include "nettests/reversetraceroute/reversetracerouterequest.h"

#include <QtEndian>

namespace {
constexpr int NodeOffset = 12;
constexpr int TargetOffset = 44;
constexpr int RoundTripOffset = 56;
} // namespace

QByteArray ReverseTracerouteAnswer::encode() const
{
    QByteArray bytes(Size, '\0');
    uchar *out = reinterpret_cast<uchar *>(bytes.data());
    qToBigEndian<quint16>(ReverseTracerouteRequest::Magic, out);
    out[2] = depth;
    qToBigEndian<quint32>(nodeAddress, out + NodeOffset);
    qToBigEndian<quint32>(targetAddress, out + TargetOffset);
    qToLittleEndian<qint64>(roundTrip, out + RoundTripOffset);
    return bytes;
}

std::optional<ReverseTracerouteAnswer> ReverseTracerouteAnswer::decode(const char *data,
                                                                       qsizetype size)
{
    if (size < Size)
        return std::nullopt;
    const uchar *in = reinterpret_cast<const uchar *>(data);
    ReverseTracerouteAnswer answer;
    answer.depth = in[2];
    answer.nodeAddress = qFromBigEndian<quint32>(in + NodeOffset);
    answer.targetAddress = qFromBigEndian<quint32>(in + TargetOffset);
    answer.roundTrip = qFromLittleEndian<qint64>(in + RoundTripOffset);
    return answer;
}
