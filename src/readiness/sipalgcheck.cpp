#include "readiness/sipalgcheck.h"

#include <QCoreApplication>

namespace Readiness {

Verdict sipAlgCheck(const LatestResults &latest)
{
    const QString id = QStringLiteral("sip_alg");
    const QString title = QCoreApplication::translate("Readiness", "SIP ALG");
    const auto record = latest.fresh(QStringLiteral("sipalg"));
    if (!record)
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "SIP ALG"),
                                latest, QStringLiteral("sipalg"));

    const QJsonObject &document = record->document;
    const bool inviteAltered = document.value(QStringLiteral("invite_altered")).toBool();
    const bool okAltered = document.value(QStringLiteral("ok_altered")).toBool();
    // The test counts a message that never arrived as altered; saying the
    // router rewrote it would send the customer after the wrong cause.
    const bool inviteMissing =
        document.value(QStringLiteral("received_invite")).toString().isEmpty();
    // The server's own copy of its 200 OK travels back in a datagram of its
    // own: when that is lost the test compares the 200 OK with nothing.
    const bool okMissing = document.value(QStringLiteral("received_200OK")).toString().isEmpty() ||
                           document.value(QStringLiteral("original_200OK")).toString().isEmpty();

    Verdict verdict{id, title, Level::Green, QString(), QJsonObject(), record->time, QString()};
    verdict.figures = QJsonObject{{QStringLiteral("invite_altered"), inviteAltered},
                                  {QStringLiteral("ok_altered"), okAltered},
                                  {QStringLiteral("invite_received"), !inviteMissing},
                                  {QStringLiteral("ok_received"), !okMissing}};
    if (inviteMissing || okMissing) {
        verdict.level = Level::Amber;
        verdict.sentence = QCoreApplication::translate(
            "Readiness", "The SIP test did not get its messages through: SIP may be blocked on "
                         "the way to the provider.");
    } else if (inviteAltered || okAltered) {
        verdict.level = Level::Red;
        verdict.sentence = QCoreApplication::translate(
            "Readiness", "A SIP ALG on the router rewrites the call signalling: switch SIP ALG "
                         "(or \"SIP helper\") off on the router.");
    } else {
        verdict.sentence = QCoreApplication::translate(
            "Readiness", "SIP messages pass the router unaltered: no SIP ALG in the way.");
    }
    return verdict;
}

} // namespace Readiness
