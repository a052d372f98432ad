#pragma once

#include <QString>

#include <optional>

// The text protocol between the SIP ALG test and the SIP test server: the
// start lines of the server's three replies and the fields the probe takes
// from them. See docs/sipalg.md.
namespace SipAlgWire {

inline constexpr quint16 serverPort = 5060;
// Replies are read up to this size; the server keeps its replies below it.
inline constexpr int maximumDatagramSize = 1024;

QString requestReportStart();  // "SIP/2.0 101"
QString responseReportStart(); // "SIP/2.0 102"
QString responseStart();       // "SIP/2.0 200 OK"
QString requestReportField();  // "X-Request-Base64:"
QString responseReportField(); // "X-Response-Base64:"

// Capture of "X-Request-Base64:([^\r\n]+)" resp. "X-Response-Base64:..."
std::optional<QString> requestReportCapture(const QString &reply);
std::optional<QString> responseReportCapture(const QString &reply);
// Capture of the greedy "branch=z9hG4bK([^\r\n]+);": everything between the
// magic cookie and the last semicolon of that line.
std::optional<QString> branchCapture(const QString &response);

// Lenient: characters outside the base64 alphabet (a space after the colon,
// a stray CR) are skipped; the bytes are UTF-8 text up to the first NUL.
QString decodeReportedText(const QString &capture);

} // namespace SipAlgWire
