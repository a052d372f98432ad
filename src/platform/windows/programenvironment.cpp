#include "platform/programenvironment.h"

namespace Platform {

QProcessEnvironment plainProgramEnvironment()
{
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    // Without SystemRoot Winsock and the system's TLS do not start, and a
    // downloader needs its user's temporary and profile folders.
    for (const QString &name : {QStringLiteral("SystemRoot"),
                                QStringLiteral("windir"),
                                QStringLiteral("SystemDrive"),
                                QStringLiteral("ComSpec"),
                                QStringLiteral("PATHEXT"),
                                QStringLiteral("TEMP"),
                                QStringLiteral("TMP"),
                                QStringLiteral("USERPROFILE"),
                                QStringLiteral("HOMEDRIVE"),
                                QStringLiteral("HOMEPATH"),
                                QStringLiteral("APPDATA"),
                                QStringLiteral("LOCALAPPDATA"),
                                QStringLiteral("ProgramData"),
                                QStringLiteral("ProgramFiles"),
                                QStringLiteral("ProgramFiles(x86)"),
                                QStringLiteral("CommonProgramFiles"),
                                QStringLiteral("USERNAME"),
                                QStringLiteral("USERDOMAIN"),
                                QStringLiteral("COMPUTERNAME"),
                                QStringLiteral("OS"),
                                QStringLiteral("NUMBER_OF_PROCESSORS"),
                                QStringLiteral("PROCESSOR_ARCHITECTURE")}) {
        if (inherited.contains(name))
            environment.insert(name, inherited.value(name));
    }
    // The search path is the system's folders alone, as on Linux: a folder a
    // user added to PATH could otherwise supply the DLLs or helpers it runs.
    const QString root =
        inherited.value(QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows"));
    environment.insert(QStringLiteral("PATH"),
                       QStringLiteral("%1\\system32;%1;%1\\System32\\Wbem").arg(root));
    return environment;
}

} // namespace Platform
