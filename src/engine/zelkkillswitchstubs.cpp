// Placeholders for the kill switch, the system code mapping and the update
// check, until they are built.
#include "engine/zelk.h"

void Zelk::publishSystemTestCodeMapping() {}
void Zelk::systemTestCodeMappingPublished() {}
QSet<QUrl> Zelk::getKillSwitchUrls() const
{
    return {};
}
void Zelk::checkKillSwitch() {}
void Zelk::killSwitchSslErrors(QList<QSslError>) {}
void Zelk::killSwitchNetRequestError(QNetworkReply::NetworkError) {}
void Zelk::killSwitchNetRequestFinished() {}
void Zelk::handleActiveKillswitch(QUrl, int) {}
void Zelk::handleUnactiveKillswitch(QUrl) {}
void Zelk::cleanupUpdateProcessWindows() {}
void Zelk::enableUpdateChecking(bool) {}
void Zelk::startSoftwareUpdateTimer() {}
void Zelk::checkForSofwareUpdate() {}
