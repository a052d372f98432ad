// A datagram on the SIP ALG test's socket, read the way the test reads it.
#include "fuzzsupport.h"
#include "nettests/sipalg/sipalgwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(SipAlgWire::maximumDatagramSize))
        return 0; // the test reads no more of a datagram
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), int(size));
    if (text.startsWith(SipAlgWire::responseStart())) {
        (void)SipAlgWire::branchCapture(text);
    } else if (text.startsWith(SipAlgWire::requestReportStart())) {
        if (const auto capture = SipAlgWire::requestReportCapture(text))
            (void)SipAlgWire::decodeReportedText(*capture);
    } else if (text.startsWith(SipAlgWire::responseReportStart())) {
        if (const auto capture = SipAlgWire::responseReportCapture(text))
            (void)SipAlgWire::decodeReportedText(*capture);
    }
    return 0;
}
